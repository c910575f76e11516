/*
 * Tests against a WordPress sandbox that a sync leaves the site as the user left it: visibility,
 * removed tags, the featured image, scheduled dates, conflicts with changes made on the site,
 * posts deleted on the site, renamed terms, drafts, deletion to the trash, and the message for a
 * wrong password. Most tests create items through the REST API with createOnSite, pull them in
 * with fetchAndFind, change the local copy, sync it, and then read the result from the site's edit
 * view or as an anonymous visitor. Others drive SyncEngine directly and watch its signals with
 * QSignalSpy, always attaching the spies before the call that can emit them. One test changes the
 * process's TZ variable and restores it through a scope guard, even when a check fails.
 */
#include "api/wordpressapi.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "sync/syncengine.h"
#include "testenv.h"
#include "testserver.h"
#include "sandboxsync.h"
#include "wordpresssandbox.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <time.h>

using StoreTesting::firstSite;

// The site as the user left it, on a real WordPress site: a sync keeps who may see a post,
// removes the terms the user removed, sets the featured image the user chose, sends the date
// the user set, and does not overwrite what someone changed on the site meanwhile without the
// user's word. Each test makes its own posts on the site, fetches them as the user would, and
// checks the outcome by asking the site directly.
class TestE2eSite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void privatePost_synced_staysHiddenFromAnonymousReaders();
    void removedTag_isGoneFromTheSite();
    void replacedFeaturedImage_isTheSitesImage();
    void futureDate_isScheduledForThatTime();
    void scheduledPost_editedInAnotherZone_keepsItsDateGmt();
    void changedOnTheSite_eachAnswerDoesWhatItSays_data();
    void changedOnTheSite_eachAnswerDoesWhatItSays();
    void deletedOnTheSite_isReportedAndMadeAnew();
    void renamedTerm_arrivesRenamed();
    void newPostWithDraftTicked_synced_isADraftNoReaderSees();
    void syncedPostDeleted_isInTheSitesTrash();
    void wrongPassword_fetch_saysTheCredentialsAreWrong();

private:
    // Makes a client through useSite with an empty address when the sandbox holds none.
    WordPressAPI *api()
    {
        if (!client)
            useSite(client, QString());
        return client.get();
    }
    SandboxSync sandbox;
    WordPressSandbox &site = sandbox.site;
    std::unique_ptr<WordPressAPI> &client = sandbox.client;
    std::unique_ptr<SyncEngine> &engine = sandbox.engine;
    DatabaseManager *store() const { return DatabaseManager::instance(); }
    // Returns the new item's id, or -1 when the site refuses it.
    int createOnSite(const QString &collection, const QJsonObject &fields);
    QJsonObject editView(int postId) const;
    // Fetches as the user does and returns the stored copy of the site's post.
    Post fetchAndFind(int remoteId);
    // Syncs as the window does; false when no answer came.
    bool sync(const Post &post);
    // The HTTP status a visitor without credentials gets for the post.
    int anonymousStatus(int postId);
    // Returns the uploaded media id, or -1 on any failure.
    int uploadImage(const QColor &colour);

    // Holds the PNG files that uploadImage writes; QTemporaryDir removes the directory when it is
    // destroyed.
    QTemporaryDir files;
};

namespace {

constexpr int siteTimeout = 60 * 1000;

QString titleOf(const QJsonObject &post)
{
    return post.value(QLatin1String("title")).toObject().value(QLatin1String("raw")).toString();
}

} // namespace

void TestE2eSite::initTestCase()
{
    // Checked before any test writes an image into it.
    QVERIFY(files.isValid());
    QVERIFY2(sandbox.start(), qPrintable(sandbox.errorString()));
}

void TestE2eSite::init()
{
    sandbox.renew();
}

void TestE2eSite::cleanupTestCase()
{
    QVERIFY2(sandbox.stop(), qPrintable(sandbox.errorString()));
}

int TestE2eSite::createOnSite(const QString &collection, const QJsonObject &fields)
{
    const WordPressSandbox::Reply reply
        = site.post(QStringLiteral("wp/v2/") + collection, QJsonDocument(fields));
    // Any answer other than 201 is logged with its body, and -1 fails the callers' id > 0 checks.
    if (reply.status != 201) {
        qWarning() << "creating" << collection << "on the site:" << reply.status << reply.body;
        return -1;
    }
    // -1 as well when the answer carries no numeric id.
    return reply.json().object().value(QLatin1String("id")).toInt(-1);
}

QJsonObject TestE2eSite::editView(int postId) const
{
    return sandbox.editView(QStringLiteral("posts"), postId);
}

Post TestE2eSite::fetchAndFind(int remoteId)
{
    return sandbox.fetchAndFind(remoteId);
}

bool TestE2eSite::sync(const Post &post)
{
    // True unless the returned row has id -1, which SandboxSync uses for "no answer".
    return sandbox.sync(post).getId() != -1;
}

int TestE2eSite::anonymousStatus(int postId)
{
    // A separate manager with no credentials, so the site answers as it would to a visitor.
    QNetworkAccessManager anonymous;
    QNetworkReply *reply = anonymous.get(
        QNetworkRequest(QUrl(site.url() + QStringLiteral("/wp-json/wp/v2/posts/%1").arg(postId))));
    // 0 on timeout, which matches none of the statuses the callers accept.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, siteTimeout))
        return 0;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

int TestE2eSite::uploadImage(const QColor &colour)
{
    // The file is named after the colour's hex name without the '#': QColor(200, 30, 30) gives
    // "c81e1e.png", so each colour gets its own file.
    const QString path = files.filePath(colour.name().mid(1) + QStringLiteral(".png"));
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(colour);
    if (!image.save(path, "PNG"))
        return -1;
    // Both spies are in place before the upload starts.
    QSignalSpy uploaded(api(), &WordPressAPI::mediaUploaded);
    QSignalSpy errors(api(), &WordPressAPI::error);
    api()->uploadMedia(path, colour.name());
    // Fails on an error signal as well as on a timeout.
    if (!QTest::qWaitFor([&] { return !uploaded.isEmpty() || !errors.isEmpty(); }, siteTimeout)
        || uploaded.isEmpty())
        return -1;
    // The second argument of mediaUploaded is read as the media id.
    return uploaded.at(0).at(1).toInt();
}

void TestE2eSite::privatePost_synced_staysHiddenFromAnonymousReaders()
{
    const int id = createOnSite(QStringLiteral("posts"),
        { { "title", "Only for me" }, { "content", "Private notes." }, { "status", "private" } });
    QVERIFY(id > 0);
    Post post = fetchAndFind(id);
    // The fetch must carry the site's "private" status into the local row.
    QCOMPARE(siteStatusWord(post.getSiteStatus()), QStringLiteral("private"));
    post.setContent(QStringLiteral("Private notes, edited."));

    QVERIFY(sync(post));

    QCOMPARE(editView(id).value(QLatin1String("status")).toString(), QStringLiteral("private"));
    const int status = anonymousStatus(id);
    // 401, 403 and 404 all mean the visitor was refused; any other status, including 0 for a
    // timeout, fails.
    QVERIFY2(status == 401 || status == 403 || status == 404, qPrintable(QString::number(status)));
    // The local row is still private after the sync.
    QCOMPARE(siteStatusWord(store()->getPostById(post.getId()).getSiteStatus()), QStringLiteral("private"));
}

void TestE2eSite::removedTag_isGoneFromTheSite()
{
    const int tag = createOnSite(QStringLiteral("tags"), { { "name", "ephemeral" } });
    const int id = createOnSite(QStringLiteral("posts"),
        { { "title", "Tagged" }, { "status", "publish" }, { "tags", QJsonArray { tag } } });
    QVERIFY(tag > 0 && id > 0);
    Post post = fetchAndFind(id);
    // Fetched as a name, not as the tag's id.
    QCOMPARE(post.getTags(), QStringList { "ephemeral" });
    // Emptying the list must make the sync send an empty tag list and not leave the site's tags as
    // they were.
    post.setTags({});

    QVERIFY(sync(post));

    QCOMPARE(editView(id).value(QLatin1String("tags")).toArray(), QJsonArray());
}

void TestE2eSite::replacedFeaturedImage_isTheSitesImage()
{
    // Two distinct colours give two files and so two media items.
    const int first = uploadImage(QColor(200, 30, 30));
    const int second = uploadImage(QColor(30, 200, 30));
    QVERIFY(first > 0 && second > 0);
    const int id = createOnSite(QStringLiteral("posts"),
        { { "title", "Pictured" }, { "status", "publish" }, { "featured_media", first } });
    QVERIFY(id > 0);
    Post post = fetchAndFind(id);
    QCOMPARE(post.getFeaturedMediaId(), first);

    post.setFeaturedMediaId(second);
    QVERIFY(sync(post));
    QCOMPARE(editView(id).value(QLatin1String("featured_media")).toInt(), second);
    // Kept with the post: what a restart reads back goes on with the site's image.
    post = store()->getPostById(post.getId());
    QCOMPARE(post.getFeaturedMediaId(), second);

    // 0 means no featured image, and the site must clear it.
    post.setFeaturedMediaId(0);
    QVERIFY(sync(post));
    QCOMPARE(editView(id).value(QLatin1String("featured_media")).toInt(), 0);
}

void TestE2eSite::futureDate_isScheduledForThatTime()
{
    // One year ahead at 09:45 local time, so the site must schedule the post instead of publishing
    // it.
    const QDateTime when = QDateTime(QDate::currentDate().addYears(1), QTime(9, 45), Qt::LocalTime);
    Post post(-1, QStringLiteral("Next year"), QStringLiteral("Soon."), QString(), when, QString(),
        PostStatus::Published);
    QVERIFY(store()->savePost(firstSite, post));

    QSignalSpy done(engine.get(), &SyncEngine::postSent);
    engine->send(post, 1);
    QVERIFY(QTest::qWaitFor([&] { return !done.isEmpty(); }, siteTimeout));

    // The third argument of postSent is the post as the site answered it.
    const Post answer = done.at(0).at(2).value<Post>();
    QCOMPARE(siteStatusWord(answer.getSiteStatus()), QStringLiteral("future"));
    const QJsonObject onSite = editView(answer.getRemoteId());
    QCOMPARE(onSite.value(QLatin1String("status")).toString(), QStringLiteral("future"));
    // The site's date_gmt must be the UTC form of the local time, e.g. 09:45 in a zone at UTC+8 is
    // 01:45.
    QCOMPARE(onSite.value(QLatin1String("date_gmt")).toString(),
        when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    const Post row = store()->getPostById(post.getId());
    QCOMPARE(siteStatusWord(row.getSiteStatus()), QStringLiteral("future"));
    // The stored date keeps the local time the user set.
    QCOMPARE(row.getPublishDate(), when);
}

// A scheduled post fetched in one zone and edited after the machine moved to another (travel,
// a changed system setting) still goes live at the same moment.
void TestE2eSite::scheduledPost_editedInAnotherZone_keepsItsDateGmt()
{
    const QByteArray zoneBefore = qgetenv("TZ");
    // The guard restores TZ, or removes it if it was unset, on every exit, including the early
    // return of a failed check; tzset makes the C library reread the variable.
    const auto restoreZone = qScopeGuard([&] {
        if (zoneBefore.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zoneBefore);
        tzset();
    });
    qputenv("TZ", "UTC");
    tzset();
    // Next year at 10:00 UTC, so it is still in the future while the test runs.
    const QString dateGmt
        = QStringLiteral("%1-03-01T10:00:00").arg(QDate::currentDate().year() + 1);
    const int remoteId = createOnSite(QStringLiteral("posts"),
        { { QStringLiteral("title"), QStringLiteral("Spring schedule") },
            { QStringLiteral("content"), QStringLiteral("Goes live at ten, UTC.") },
            { QStringLiteral("status"), QStringLiteral("future") },
            { QStringLiteral("date_gmt"), dateGmt } });
    QVERIFY(remoteId > 0);
    const Post fetched = fetchAndFind(remoteId);
    QVERIFY(fetched.getId() > 0);
    // Under UTC the fetched local time is the site's 10:00.
    QCOMPARE(fetched.getPublishDate().time(), QTime(10, 0));

    // Asia/Shanghai is UTC+8 with no daylight saving, so the same moment reads 18:00.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    Post edited = store()->getPostById(fetched.getId());
    QCOMPARE(edited.getPublishDate().toLocalTime().time(), QTime(18, 0));
    edited.setTitle(QStringLiteral("Spring schedule, retitled"));
    QVERIFY(store()->savePost(firstSite, edited));
    // The reread row is synced, so what goes out is the date as stored, and the site's date_gmt
    // must stay as it was.
    QVERIFY(sync(store()->getPostById(edited.getId())));

    const QJsonObject onSite = editView(remoteId);
    QCOMPARE(titleOf(onSite), QStringLiteral("Spring schedule, retitled"));
    QCOMPARE(onSite.value(QLatin1String("date_gmt")).toString(), dateGmt);
    QCOMPARE(onSite.value(QLatin1String("status")).toString(), QStringLiteral("future"));
}

void TestE2eSite::changedOnTheSite_eachAnswerDoesWhatItSays_data()
{
    // One row per answer the user can give to a conflict.
    QTest::addColumn<QString>("answer");
    QTest::newRow("overwrite the site's version") << "overwrite";
    QTest::newRow("take the site's version") << "take";
    QTest::newRow("cancel") << "cancel";
}

void TestE2eSite::changedOnTheSite_eachAnswerDoesWhatItSays()
{
    QFETCH(QString, answer);
    const int id = createOnSite(QStringLiteral("posts"),
        { { "title", "Shared " + answer }, { "content", "First words." },
            { "status", "publish" } });
    QVERIFY(id > 0);
    Post local = fetchAndFind(id);
    QVERIFY(local.getSiteModified().isValid());
    // The site keeps its times to the second; a change within the same second as the post's
    // creation would leave its time as it was.
    QVERIFY(QTest::qWaitFor(
        [&] { return QDateTime::currentDateTimeUtc() >= local.getSiteModified().addSecs(1); },
        5000));
    // The change on the site is made only after at least one second, so the site's modified time
    // differs from the one the local copy recorded.
    QCOMPARE(site.post(QStringLiteral("wp/v2/posts/%1").arg(id),
                     QJsonDocument(QJsonObject { { "title", "Changed on the site" } }))
                 .status,
        200);
    // The local title is changed in memory only and never saved.
    local.setTitle(QStringLiteral("Changed here"));

    QSignalSpy conflict(engine.get(), &SyncEngine::conflict);
    QSignalSpy sent(engine.get(), &SyncEngine::postSent);
    engine->send(local, 7);
    QVERIFY(QTest::qWaitFor([&] { return !conflict.isEmpty() || !sent.isEmpty(); }, siteTimeout));
    // The first send must stop at the conflict and send nothing.
    QCOMPARE(sent.size(), 0);
    QCOMPARE(conflict.size(), 1);
    // The third argument of conflict is the site's version of the post.
    const Post siteVersion = conflict.at(0).at(2).value<Post>();
    QCOMPARE(siteVersion.getTitle(), QStringLiteral("Changed on the site"));
    // The site still has its own title.
    QCOMPARE(titleOf(editView(id)), QStringLiteral("Changed on the site"));

    if (answer == QLatin1String("overwrite")) {
        // Overwriting must succeed and replace the site's title.
        engine->sendOverwriting(local, 7);
        QVERIFY(sent.wait(siteTimeout));
        QCOMPARE(titleOf(editView(id)), QStringLiteral("Changed here"));
    } else if (answer == QLatin1String("take")) {
        // Taking the site's version changes only the local row; the site keeps its title.
        const Post stored = engine->takeSiteVersion(local.getId(), siteVersion);
        QCOMPARE(stored.getTitle(), QStringLiteral("Changed on the site"));
        QCOMPARE(titleOf(editView(id)), QStringLiteral("Changed on the site"));
        // Taken, the site's version is what this computer last saw: the next sync goes out.
        Post next = stored;
        next.setContent(QStringLiteral("Agreed words."));
        // With the site's version taken, this sync must go out without a new conflict.
        QVERIFY(sync(next));
        QCOMPARE(editView(id).value(QLatin1String("content")).toObject().value("raw").toString(),
            QStringLiteral("Agreed words."));
    } else {
        // Cancelling sends nothing; the local row still holds the fetched title, since the local
        // change was never saved.
        QCOMPARE(titleOf(editView(id)), QStringLiteral("Changed on the site"));
        QCOMPARE(store()->getPostById(local.getId()).getTitle(), QStringLiteral("Shared cancel"));
    }
}

void TestE2eSite::deletedOnTheSite_isReportedAndMadeAnew()
{
    const int id = createOnSite(
        QStringLiteral("posts"), { { "title", "Short-lived" }, { "status", "private" } });
    QVERIFY(id > 0);
    Post local = fetchAndFind(id);
    // force=true deletes the post for good, skipping the trash, so the site no longer has it at
    // all.
    QCOMPARE(
        site.request("DELETE", QStringLiteral("wp/v2/posts/%1?force=true").arg(id)).status, 200);

    QSignalSpy missing(engine.get(), &SyncEngine::remoteMissing);
    engine->send(local, 9);
    // The second argument of remoteMissing is the local post, which is then sent again.
    QVERIFY(missing.wait(siteTimeout));

    QSignalSpy sent(engine.get(), &SyncEngine::postSent);
    engine->sendAsNew(missing.at(0).at(1).value<Post>(), 9);
    QVERIFY(sent.wait(siteTimeout));
    const int again = store()->getPostById(local.getId()).getRemoteId();
    // A new remote id, different from the deleted one.
    QVERIFY(again > 0 && again != id);
    QCOMPARE(titleOf(editView(again)), QStringLiteral("Short-lived"));
    // The post made anew keeps its private status.
    QCOMPARE(editView(again).value(QLatin1String("status")).toString(), QStringLiteral("private"));
}

void TestE2eSite::renamedTerm_arrivesRenamed()
{
    const int category = createOnSite(QStringLiteral("categories"), { { "name", "Old name" } });
    const int id = createOnSite(QStringLiteral("posts"),
        { { "title", "Filed" }, { "status", "publish" },
            { "categories", QJsonArray { category } } });
    QVERIFY(category > 0 && id > 0);
    const Post before = fetchAndFind(id);
    QCOMPARE(before.getCategories(), QStringList { "Old name" });
    QCOMPARE(site.post(QStringLiteral("wp/v2/categories/%1").arg(category),
                     QJsonDocument(QJsonObject { { "name", "New name" } }))
                 .status,
        200);

    // A second fetch after the rename on the site.
    const Post after = fetchAndFind(id);
    QCOMPARE(after.getCategories(), QStringList { "New name" });
    QStringList names;
    // The old name must be gone from the local categories, which shows the term was renamed and
    // not added beside the old one.
    for (const Category &term : store()->getAllCategories(firstSite))
        names << term.getName();
    QVERIFY(!names.contains(QStringLiteral("Old name")));
}

void TestE2eSite::newPostWithDraftTicked_synced_isADraftNoReaderSees()
{
    Post post(-1, QStringLiteral("Unfinished thoughts"), QStringLiteral("Not for readers yet."),
        QString(), QDateTime::currentDateTime(), QString(), PostStatus::Draft);
    QVERIFY(store()->savePost(firstSite, post));

    // The sync must create the post on the site while keeping it a draft.
    QVERIFY(sync(post));

    const int id = store()->getPostById(post.getId()).getRemoteId();
    QVERIFY(id > 0);
    QCOMPARE(editView(id).value(QLatin1String("status")).toString(), QStringLiteral("draft"));
    const int status = anonymousStatus(id);
    QVERIFY2(status == 401 || status == 403 || status == 404, qPrintable(QString::number(status)));
    // The local row keeps its Draft status after the sync.
    QCOMPARE(store()->getPostById(post.getId()).getStatus(), PostStatus::Draft);
}

void TestE2eSite::syncedPostDeleted_isInTheSitesTrash()
{
    Post post(-1, QStringLiteral("Soon in the trash"), QStringLiteral("Deleted here."), QString(),
        QDateTime::currentDateTime(), QString(), PostStatus::Published);
    QVERIFY(store()->savePost(firstSite, post));
    QVERIFY(sync(post));
    const int id = store()->getPostById(post.getId()).getRemoteId();
    QVERIFY(id > 0);
    // The local row is deleted before the remote deletion is requested.
    QVERIFY(store()->deletePost(post.getId()));

    QSignalSpy deleted(engine.get(), &SyncEngine::remoteDeleted);
    QSignalSpy failed(engine.get(), &SyncEngine::deleteFailed);
    engine->deleteRemote(post.getId(), id);
    QVERIFY(QTest::qWaitFor([&] { return !deleted.isEmpty() || !failed.isEmpty(); }, siteTimeout));

    QCOMPARE(failed.size(), 0);
    // The second argument of remoteDeleted is the remote id that was deleted.
    QCOMPARE(deleted.constFirst().at(1).toInt(), id);
    // In the trash, where the site's user can restore it, not gone for good.
    QCOMPARE(editView(id).value(QLatin1String("status")).toString(), QStringLiteral("trash"));
}

void TestE2eSite::wrongPassword_fetch_saysTheCredentialsAreWrong()
{
    // A separate client for the same site and user, with a made-up application password.
    std::unique_ptr<WordPressAPI> wrong;
    useSite(wrong, site.url(), site.user(), QStringLiteral("abcd efgh ijkl mnop qrst uvwx"));
    // Its own engine on the same store and site, so the sandbox's working client is left
    // untouched.
    SyncEngine fetching(wrong.get(), store(), firstSite);
    QSignalSpy failed(&fetching, &SyncEngine::fetchFailed);
    QSignalSpy finished(&fetching, &SyncEngine::fetchFinished);

    fetching.fetch();
    QVERIFY(QTest::qWaitFor([&] { return !failed.isEmpty() || !finished.isEmpty(); }, siteTimeout));

    QCOMPARE(finished.size(), 0);
    // The first argument of fetchFailed is the list of error messages.
    const QStringList errors = failed.constFirst().constFirst().toStringList();
    // The site takes a wrong application password for no credentials at all, and refuses a
    // visitor the list of every status (400): one message, naming the site, no parse error.
    QCOMPARE(errors.size(), 1);
    const QString expected = QStringLiteral("站点 127.0.0.1:%1 不接受这个用户名和应用程序密码（HTTP "
                                            "400）。请检查用户名和应用程序密码是否填写正确；如果都"
                                            "没有错，可能是这个用户无权进行此操作。")
                                 .arg(QUrl(site.url()).port());
    QVERIFY2(errors.constFirst().startsWith(expected), qPrintable(errors.constFirst()));
    // A JSON parse error must not leak into the message shown to the user.
    QVERIFY2(!errors.constFirst().contains(QStringLiteral("JSON")), qPrintable(errors.constFirst()));
}

QUILLMATE_TEST_MAIN(TestE2eSite)
#include "tst_e2e_site.moc"
