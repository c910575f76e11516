#include "api/apirequest.h"
#include "api/wordpressapi.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"
#include "testserver.h"
#include "wordpresssandbox.h"

#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using StoreTesting::firstSite;

// The REST client against a real WordPress site on 127.0.0.1: what a blogger fetches, writes,
// publishes, deletes and uploads really arrives on the site, checked by asking the site
// directly. One site serves the whole run; the tests run in the order declared, and the post
// lifecycle (create, update, publish, delete) goes through one post.
class TestE2eApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void fetchTerms_giveTheSitesCategoriesAndTags();
    void fetchPosts_givesTheUsersPostsAsWritten();
    void fetchPosts_givesDraftsPendingAndPrivatePostsAsDrafts();

    void createPost_arrivesOnTheSiteAsWritten();
    void updatePost_changesThePostOnTheSite();
    void updatePost_withPublishStatus_makesThePostPublic();
    void deletePost_movesThePostToTheTrash();

    void uploadMedia_storesTheImageAndServesAsFeaturedImage();

    void wrongPassword_isRefusedAndChangesNothing_data();
    void wrongPassword_isRefusedAndChangesNothing();
    void fetchPosts_withWrongPassword_isRefused();
    void unreachableSite_reportsTheFailure_data();
    void unreachableSite_reportsTheFailure();

    void fetchPosts_ofTwoHundredFiftyPosts_getsThemAll();

private:
    WordPressAPI *api()
    {
        if (!client)
            useSite(client, QString());
        return client.get();
    }
    std::unique_ptr<WordPressAPI> client;
    void configure(const QString &password);
    int createOnSite(const QString &collection, const QJsonObject &fields);
    int siteTermCount(const QString &taxonomy, const QString &name) const;
    void compareWithTheSite(const Post &post, const Post &reply) const;
    void keepCreatedTerms();
    QJsonObject editView(int postId) const;
    QByteArray siteSnapshot() const;
    QSet<int> editablePostIds() const;
    QString imageFile();
    bool startOperation(const QString &operation, int postId);

    WordPressSandbox site;
    QTemporaryDir files;
    int cookingId = -1;
    int travelId = -1;
    int qtTagId = -1;
    int sunnyPostId = -1; // published on the site, with a category and a tag
    int untouchablePostId = -1; // a draft that refused requests must leave alone
    Post lifecyclePost;
};

namespace {

// Generous: the site is real and the machine may be busy.
constexpr int siteTimeout = 60 * 1000;

const QString wrongPassword = QStringLiteral("abcd efgh ijkl mnop qrst uvwx");

// The client's request for the first page of posts, with credentials.
const QString fetchQuery = QStringLiteral("per_page=100&page=1&context=edit&status=publish,future,"
                                          "draft,pending,private&orderby=id&_embed=author");

// Waits until an operation has an outcome: its result signal or an error. A QTRY_* macro that
// fails goes on waiting twice as long again; this costs no more than siteTimeout, so that a
// run with failures still ends well within its time limit.
bool waitForOutcome(const QSignalSpy &result, const QSignalSpy &errors)
{
    return QTest::qWaitFor([&] { return !result.isEmpty() || !errors.isEmpty(); }, siteTimeout);
}

QStringList textsOf(const Post &post)
{
    return { post.getTitle(), post.getContent(), post.getExcerpt() };
}

QStringList rawTextsOf(const QJsonObject &post)
{
    QStringList texts;
    for (const char *field : { "title", "content", "excerpt" })
        texts.append(
            post.value(QLatin1String(field)).toObject().value(QLatin1String("raw")).toString());
    return texts;
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

template <typename Term> QMap<int, QString> termMap(const QList<Term> &terms)
{
    QMap<int, QString> map;
    for (const Term &term : terms)
        map.insert(term.getId(), term.getName());
    return map;
}

QSet<int> remoteIdsOf(const QList<Post> &posts)
{
    QSet<int> ids;
    for (const Post &post : posts)
        ids.insert(post.getRemoteId());
    return ids;
}

bool storeCategory(const Category &category)
{
    Category stored(-1, category.getName());
    return DatabaseManager::instance()->saveCategory(firstSite, stored)
        && DatabaseManager::instance()->setCategoryRemoteId(stored.getId(), category.getId());
}

bool storeTag(const Tag &tag)
{
    Tag stored(-1, tag.getName());
    return DatabaseManager::instance()->saveTag(firstSite, stored)
        && DatabaseManager::instance()->setTagRemoteId(stored.getId(), tag.getId());
}

} // namespace

void TestE2eApi::initTestCase()
{
    QVERIFY(files.isValid());
    QVERIFY2(site.start(), qPrintable(site.errorString()));
    // The client looks category and tag names up in the local store's tables.
    QVERIFY(DatabaseManager::instance()->initialize());

    // Made in this order so that no term's id on the site equals the id the same name gets
    // in the local store.
    cookingId = createOnSite(QStringLiteral("categories"), { { "name", "Cooking" } });
    travelId = createOnSite(QStringLiteral("categories"), { { "name", "Travel" } });
    qtTagId = createOnSite(QStringLiteral("tags"), { { "name", "qt" } });
    QVERIFY(cookingId > 0 && travelId > 0 && qtTagId > 0);

    sunnyPostId = createOnSite(QStringLiteral("posts"),
        { { "title", "It's a sunny day & we're out" },
            { "content", "<p>Out by the sea, \"finally\".</p>" }, { "excerpt", "By the sea" },
            { "status", "publish" }, { "categories", QJsonArray { travelId } },
            { "tags", QJsonArray { qtTagId } } });
    untouchablePostId = createOnSite(QStringLiteral("posts"),
        { { "title", "Left alone" }, { "content", "Nobody may change this." },
            { "status", "draft" } });
    QVERIFY(sunnyPostId > 0 && untouchablePostId > 0);
}

void TestE2eApi::init()
{
    // A fresh client for every test: nothing of an earlier test's requests reaches it. It
    // names terms as the local store does.
    client.reset();
}

void TestE2eApi::cleanupTestCase()
{
    client.reset();
    DatabaseManager::release();
    QVERIFY2(site.stop(), qPrintable(site.errorString()));
}

void TestE2eApi::configure(const QString &password)
{
    useSite(client, site.url(), site.user(), password);
}

int TestE2eApi::createOnSite(const QString &collection, const QJsonObject &fields)
{
    const WordPressSandbox::Reply reply
        = site.post(QStringLiteral("wp/v2/") + collection, QJsonDocument(fields));
    if (reply.status != 201) {
        qWarning() << "creating" << collection << "on the site:" << reply.status << reply.body;
        return -1;
    }
    return reply.json().object().value(QLatin1String("id")).toInt(-1);
}

QJsonObject TestE2eApi::editView(int postId) const
{
    return site.get(QStringLiteral("wp/v2/posts/%1?context=edit").arg(postId)).json().object();
}

// The draft sent from here and the client's record of the site's answer: the site holds its
// texts as written and its categories and tags under their names, and the answer brings the
// same texts back (the client speaks the site's term ids only; the sync layer names them).
void TestE2eApi::compareWithTheSite(const Post &post, const Post &reply) const
{
    const QJsonObject onSite = editView(post.getRemoteId());
    QCOMPARE(rawTextsOf(onSite), textsOf(post));
    QCOMPARE(onSite.value(QLatin1String("status")).toString(), QStringLiteral("draft"));
    QCOMPARE(textsOf(reply), textsOf(post));
    QCOMPARE(
        site.termNames(QStringLiteral("categories"), onSite.value(QLatin1String("categories"))),
        sorted(post.getCategories()));
    QCOMPARE(site.termNames(QStringLiteral("tags"), onSite.value(QLatin1String("tags"))),
        sorted(post.getTags()));
}

// How many of the site's terms carry exactly this name.
int TestE2eApi::siteTermCount(const QString &taxonomy, const QString &name) const
{
    const QList<QString> names = site.terms(taxonomy).values();
    return int(names.count(name));
}

// Records the ids the site gives to terms the client creates, as the window does.
void TestE2eApi::keepCreatedTerms()
{
    connect(api(), &WordPressAPI::categoryCreated, api(), &storeCategory);
    connect(api(), &WordPressAPI::tagCreated, api(), &storeTag);
}

// Every post the administrator can see, with its status, text and time of the last change,
// and every media item: what a refused request must leave as it was.
QByteArray TestE2eApi::siteSnapshot() const
{
    const WordPressSandbox::Reply posts = site.get(QStringLiteral(
        "wp/v2/posts?context=edit&status=any&per_page=100&_fields=id,status,modified_gmt,title,"
        "content,excerpt,categories,tags"));
    const WordPressSandbox::Reply media
        = site.get(QStringLiteral("wp/v2/media?per_page=100&_fields=id,modified_gmt"));
    return QByteArray::number(posts.status) + posts.body + QByteArray::number(media.status)
        + media.body;
}

// The ids of every post the administrator may edit, read page by page from the site itself.
QSet<int> TestE2eApi::editablePostIds() const
{
    QSet<int> ids;
    for (int page = 1; page < 20; ++page) {
        const QJsonArray posts
            = site.get(QStringLiteral("wp/v2/posts?status=publish,future,draft,pending,private"
                                      "&orderby=id&per_page=100&page=%1&_fields=id")
                           .arg(page))
                  .json()
                  .array();
        if (posts.isEmpty())
            break;
        for (const QJsonValue &post : posts)
            ids.insert(post.toObject().value(QLatin1String("id")).toInt());
    }
    return ids;
}

QString TestE2eApi::imageFile()
{
    const QString path = files.filePath(QStringLiteral("harbour.png"));
    if (!QFileInfo::exists(path)) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        image.save(path, "PNG");
    }
    return path;
}

bool TestE2eApi::startOperation(const QString &operation, int postId)
{
    Post post(-1, QStringLiteral("Should not arrive"), QStringLiteral("Nothing"), QString(),
        QDateTime::currentDateTime(), QString(), PostStatus::Draft);
    post.setRemoteId(postId);
    if (operation == QLatin1String("fetchPosts"))
        api()->fetchPosts();
    else if (operation == QLatin1String("createPost"))
        api()->createPost(post);
    else if (operation == QLatin1String("createPostWithNewCategory")) {
        post.setCategories({ QStringLiteral("Nowhere") });
        api()->createPost(post);
    } else if (operation == QLatin1String("updatePost"))
        api()->updatePost(post);
    else if (operation == QLatin1String("deletePost"))
        api()->deletePost(postId);
    else if (operation == QLatin1String("fetchCategories"))
        api()->fetchCategories();
    else if (operation == QLatin1String("fetchTags"))
        api()->fetchTags();
    else if (operation == QLatin1String("uploadMedia"))
        return api()->uploadMedia(imageFile(), QStringLiteral("Should not arrive"))->networkReply()
            != nullptr;
    else
        return false;
    return true;
}

void TestE2eApi::fetchTerms_giveTheSitesCategoriesAndTags()
{
    configure(site.applicationPassword());
    QSignalSpy categories(api(), &WordPressAPI::categoriesReceived);
    QSignalSpy tags(api(), &WordPressAPI::tagsReceived);
    QSignalSpy errors(api(), &WordPressAPI::error);

    api()->fetchCategories();
    api()->fetchTags();
    QVERIFY(QTest::qWaitFor(
        [&] { return (!categories.isEmpty() && !tags.isEmpty()) || !errors.isEmpty(); },
        siteTimeout));
    QCOMPARE(errorsOf(errors), QStringList());
    QCOMPARE(categories.size(), 1);
    QCOMPARE(tags.size(), 1);

    const QList<Category> fetchedCategories = categories.at(0).at(0).value<QList<Category>>();
    const QList<Tag> fetchedTags = tags.at(0).at(0).value<QList<Tag>>();
    const QMap<int, QString> expectedCategories { { 1, QStringLiteral("Uncategorized") },
        { cookingId, QStringLiteral("Cooking") }, { travelId, QStringLiteral("Travel") } };
    QCOMPARE(termMap(fetchedCategories), expectedCategories);
    QCOMPARE(termMap(fetchedTags), (QMap<int, QString> { { qtTagId, QStringLiteral("qt") } }));

    // Stored by name with the site's id, as the window stores fetched terms, for the
    // look-ups of later tests.
    for (const Category &category : fetchedCategories)
        QVERIFY(storeCategory(category));
    for (const Tag &tag : fetchedTags)
        QVERIFY(storeTag(tag));
}

void TestE2eApi::fetchPosts_givesTheUsersPostsAsWritten()
{
    configure(site.applicationPassword());
    QSignalSpy received(api(), &WordPressAPI::postsReceived);
    QSignalSpy errors(api(), &WordPressAPI::error);

    api()->fetchPosts();
    QVERIFY(waitForOutcome(received, errors));
    QCOMPARE(errorsOf(errors), QStringList());
    const QList<Post> posts = received.at(0).at(0).value<QList<Post>>();

    // Published and draft alike: every post the user may edit.
    const QSet<int> editable = editablePostIds();
    QVERIFY(editable.contains(sunnyPostId));
    QVERIFY(editable.contains(untouchablePostId));
    QCOMPARE(remoteIdsOf(posts), editable);

    const auto sunny = std::find_if(posts.cbegin(), posts.cend(),
        [this](const Post &post) { return post.getRemoteId() == sunnyPostId; });
    QVERIFY(sunny != posts.cend());
    const QJsonObject onSite = editView(sunnyPostId);
    QCOMPARE(sunny->getStatus(), PostStatus::Published);
    // The author by the name the site shows, not by its user id.
    QCOMPARE(sunny->getAuthor(), site.user());
    QCOMPARE(sunny->getPublishDate(),
        QDateTime::fromString(onSite.value(QLatin1String("date")).toString(), Qt::ISODate));
    QCOMPARE(textsOf(*sunny), rawTextsOf(onSite));
}

void TestE2eApi::fetchPosts_givesDraftsPendingAndPrivatePostsAsDrafts()
{
    QMap<int, int> expected;
    for (const char *status : { "draft", "pending", "private" }) {
        const int id = createOnSite(QStringLiteral("posts"),
            { { "title", QStringLiteral("A %1 post").arg(QLatin1String(status)) },
                { "status", status } });
        QVERIFY(id > 0);
        expected.insert(id, 0);
    }

    configure(site.applicationPassword());
    QSignalSpy received(api(), &WordPressAPI::postsReceived);
    QSignalSpy errors(api(), &WordPressAPI::error);
    api()->fetchPosts();
    QVERIFY(waitForOutcome(received, errors));
    QCOMPARE(errorsOf(errors), QStringList());

    QMap<int, int> fetched;
    for (const Post &post : received.at(0).at(0).value<QList<Post>>()) {
        if (expected.contains(post.getRemoteId()))
            fetched.insert(post.getRemoteId(), static_cast<int>(post.getStatus()));
    }
    QCOMPARE(fetched, expected);
}

void TestE2eApi::createPost_arrivesOnTheSiteAsWritten()
{
    // "Recipes" and "fish" exist only locally; the others exist on the site too.
    Post post(-1, QStringLiteral("It's fish & chips: the \"proper\" way"),
        QStringLiteral("<p>Fish & chips, wrapped in paper.</p>\n<p>Salt, then vinegar.</p>"),
        QStringLiteral("Fish & chips"), QDateTime::currentDateTime(), QStringLiteral("quillmate"),
        PostStatus::Draft);
    post.setCategories({ QStringLiteral("Cooking"), QStringLiteral("Recipes") });
    post.setTags({ QStringLiteral("qt"), QStringLiteral("fish") });
    // As the editor does: saved locally first, which also makes the local terms.
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, post));

    configure(site.applicationPassword());
    keepCreatedTerms();
    QSignalSpy created(api(), &WordPressAPI::postCreated);
    QSignalSpy errors(api(), &WordPressAPI::error);
    api()->createPost(post);
    QVERIFY(waitForOutcome(created, errors));
    QCOMPARE(errorsOf(errors), QStringList());

    const Post reply = created.at(0).at(0).value<Post>();
    QVERIFY(reply.hasRemoteId());
    QCOMPARE(reply.getStatus(), PostStatus::Draft);
    post.setRemoteId(reply.getRemoteId());
    lifecyclePost = post;

    compareWithTheSite(post, reply);
    if (QTest::currentTestFailed())
        return;
    // The site's own terms were used, not made again.
    for (const char *name : { "Cooking", "Recipes" })
        QCOMPARE(siteTermCount(QStringLiteral("categories"), QLatin1String(name)), 1);
    for (const char *name : { "qt", "fish" })
        QCOMPARE(siteTermCount(QStringLiteral("tags"), QLatin1String(name)), 1);
}

void TestE2eApi::updatePost_changesThePostOnTheSite()
{
    QVERIFY2(lifecyclePost.hasRemoteId(), "needs the post made by createPost_arrivesOnTheSite…");
    Post post = lifecyclePost;
    post.setTitle(QStringLiteral("Fish & chips, revisited"));
    post.setContent(QStringLiteral("<p>Mushy peas: yes or no?</p>"));
    post.setExcerpt(QStringLiteral("Peas"));
    post.setCategories({ QStringLiteral("Travel"), QStringLiteral("Weekend") });
    post.setTags({ QStringLiteral("qt"), QStringLiteral("seaside") });
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, post));
    // Someone made "seaside" on the site meanwhile; this store has never heard its id.
    const int seasideId = createOnSite(QStringLiteral("tags"), { { "name", "seaside" } });
    QVERIFY(seasideId > 0);

    configure(site.applicationPassword());
    keepCreatedTerms();
    QSignalSpy updated(api(), &WordPressAPI::postUpdated);
    QSignalSpy errors(api(), &WordPressAPI::error);
    api()->updatePost(post);
    QVERIFY(waitForOutcome(updated, errors));
    QCOMPARE(errorsOf(errors), QStringList());

    const Post reply = updated.at(0).at(0).value<Post>();
    QCOMPARE(reply.getRemoteId(), post.getRemoteId());
    QCOMPARE(reply.getStatus(), PostStatus::Draft);
    lifecyclePost = post;

    compareWithTheSite(post, reply);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(
        editView(post.getRemoteId()).value(QLatin1String("tags")).toArray().contains(seasideId));
    QCOMPARE(siteTermCount(QStringLiteral("tags"), QStringLiteral("seaside")), 1);
}

void TestE2eApi::updatePost_withPublishStatus_makesThePostPublic()
{
    QVERIFY2(lifecyclePost.hasRemoteId(), "needs the post made by createPost_arrivesOnTheSite…");
    Post post = lifecyclePost;
    post.setStatus(PostStatus::Published);
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, post));

    configure(site.applicationPassword());
    QSignalSpy updated(api(), &WordPressAPI::postUpdated);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);
    QSignalSpy errors(api(), &WordPressAPI::error);
    api()->updatePost(post);
    QVERIFY(waitForOutcome(updated, errors));
    QCOMPARE(errorsOf(errors), QStringList());
    QCOMPARE(updated.at(0).at(0).value<Post>().getStatus(), PostStatus::Published);
    QCOMPARE(editView(post.getRemoteId()).value(QLatin1String("status")).toString(),
        QStringLiteral("publish"));
    lifecyclePost = post;

    // Published, so a fetch now brings it along.
    api()->fetchPosts();
    QVERIFY(waitForOutcome(received, errors));
    QCOMPARE(errorsOf(errors), QStringList());
    const QList<Post> posts = received.at(0).at(0).value<QList<Post>>();
    const auto fetched = std::find_if(posts.cbegin(), posts.cend(),
        [&post](const Post &candidate) { return candidate.getRemoteId() == post.getRemoteId(); });
    QVERIFY(fetched != posts.cend());
    QCOMPARE(fetched->getStatus(), PostStatus::Published);
}

void TestE2eApi::deletePost_movesThePostToTheTrash()
{
    QVERIFY2(lifecyclePost.hasRemoteId(), "needs the post made by createPost_arrivesOnTheSite…");
    const int remoteId = lifecyclePost.getRemoteId();

    configure(site.applicationPassword());
    QSignalSpy deleted(api(), &WordPressAPI::postDeleted);
    QSignalSpy errors(api(), &WordPressAPI::error);
    api()->deletePost(remoteId);
    QVERIFY(waitForOutcome(deleted, errors));
    QCOMPARE(errorsOf(errors), QStringList());
    QCOMPARE(deleted.at(0).at(0).toInt(), remoteId);

    // In the site's trash, where its user can restore it; not gone for good.
    const WordPressSandbox::Reply reply
        = site.get(QStringLiteral("wp/v2/posts/%1?context=edit").arg(remoteId));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json().object().value(QLatin1String("status")).toString(),
        QStringLiteral("trash"));
}

void TestE2eApi::uploadMedia_storesTheImageAndServesAsFeaturedImage()
{
    const QString path = imageFile();
    QFile image(path);
    QVERIFY(image.open(QIODevice::ReadOnly));
    const QByteArray bytes = image.readAll();

    configure(site.applicationPassword());
    QSignalSpy uploaded(api(), &WordPressAPI::mediaUploaded);
    QSignalSpy progress(api(), &WordPressAPI::uploadProgress);
    QSignalSpy created(api(), &WordPressAPI::postCreated);
    QSignalSpy errors(api(), &WordPressAPI::error);
    QVERIFY(api()->uploadMedia(path, QStringLiteral("Harbour at dusk")));
    QVERIFY(waitForOutcome(uploaded, errors));
    QCOMPARE(errorsOf(errors), QStringList());

    const QString url = uploaded.at(0).at(0).toString();
    const int mediaId = uploaded.at(0).at(1).toInt();
    QVERIFY(mediaId > 0);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toLongLong(), progress.last().at(1).toLongLong());

    const QJsonObject media
        = site.get(QStringLiteral("wp/v2/media/%1?context=edit").arg(mediaId)).json().object();
    QCOMPARE(media.value(QLatin1String("source_url")).toString(), url);
    QCOMPARE(media.value(QLatin1String("mime_type")).toString(), QStringLiteral("image/png"));
    QCOMPARE(media.value(QLatin1String("title")).toObject().value(QLatin1String("raw")).toString(),
        QStringLiteral("Harbour at dusk"));
    const WordPressSandbox::Reply file = site.get(url);
    QCOMPARE(file.status, 200);
    QVERIFY2(file.body == bytes, "the site serves other bytes than were uploaded");

    Post post(-1, QStringLiteral("The harbour"), QStringLiteral("<p>Boats.</p>"), QString(),
        QDateTime::currentDateTime(), QString(), PostStatus::Published);
    post.setFeaturedMediaId(mediaId);
    api()->createPost(post);
    QVERIFY(waitForOutcome(created, errors));
    QCOMPARE(errorsOf(errors), QStringList());
    const int postId = created.at(0).at(0).value<Post>().getRemoteId();
    QCOMPARE(editView(postId).value(QLatin1String("featured_media")).toInt(), mediaId);
}

void TestE2eApi::wrongPassword_isRefusedAndChangesNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("errors"); // {site} and {id} stand for the address and post

    const QString refusal = QStringLiteral(
        "网络错误 [401]: Host requires authentication\nURL: {site}/wp-json/wp/v2/%1\n"
        "API错误信息: %2\n错误代码: %3");
    QTest::newRow("create a post")
        << QStringLiteral("createPost")
        << QStringList { refusal.arg(QStringLiteral("posts"),
                             QStringLiteral(
                                 "Sorry, you are not allowed to create posts as this user."),
                             QStringLiteral("rest_cannot_create")),
               QStringLiteral("创建文章失败，HTTP错误: 401") };
    QTest::newRow("create a post naming a category the site lacks")
        << QStringLiteral("createPostWithNewCategory")
        << QStringList { refusal.arg(QStringLiteral("categories"),
                             QStringLiteral("Sorry, you are not allowed to create terms in this "
                                            "taxonomy."),
                             QStringLiteral("rest_cannot_create")),
               QStringLiteral("无法在站点上创建分类“Nowhere”，文章没有发送到站点。") };
    QTest::newRow("update a post")
        << QStringLiteral("updatePost")
        << QStringList { refusal.arg(QStringLiteral("posts/{id}"),
                             QStringLiteral("Sorry, you are not allowed to edit this post."),
                             QStringLiteral("rest_cannot_edit")),
               QStringLiteral("更新文章失败，HTTP错误: 401") };
    QTest::newRow("delete a post")
        << QStringLiteral("deletePost")
        << QStringList { refusal.arg(QStringLiteral("posts/{id}"),
               QStringLiteral("Sorry, you are not allowed to delete this post."),
               QStringLiteral("rest_cannot_delete")) };
    QTest::newRow("upload media")
        << QStringLiteral("uploadMedia")
        << QStringList { refusal.arg(QStringLiteral("media"),
                             QStringLiteral(
                                 "Sorry, you are not allowed to create posts as this user."),
                             QStringLiteral("rest_cannot_create")),
               QStringLiteral("上传媒体失败，HTTP错误: 401") };
}

void TestE2eApi::wrongPassword_isRefusedAndChangesNothing()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, errors);
    for (QString &text : errors)
        text.replace(QLatin1String("{site}"), site.url())
            .replace(QLatin1String("{id}"), QString::number(untouchablePostId));

    const QByteArray before = siteSnapshot();
    configure(wrongPassword);
    QSignalSpy errorSpy(api(), &WordPressAPI::error);
    QSignalSpy created(api(), &WordPressAPI::postCreated);
    QSignalSpy updated(api(), &WordPressAPI::postUpdated);
    QSignalSpy deleted(api(), &WordPressAPI::postDeleted);
    QSignalSpy uploaded(api(), &WordPressAPI::mediaUploaded);

    QVERIFY(startOperation(operation, untouchablePostId));
    // No check of its own: the comparison below shows whatever did arrive.
    (void)QTest::qWaitFor([&] { return errorSpy.size() >= errors.size(); }, siteTimeout);
    QCOMPARE(errorsOf(errorSpy), errors);
    QCOMPARE(created.size() + updated.size() + deleted.size() + uploaded.size(), 0);
    QCOMPARE(siteSnapshot(), before);
}

void TestE2eApi::fetchPosts_withWrongPassword_isRefused()
{
    configure(wrongPassword);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);
    QSignalSpy errors(api(), &WordPressAPI::error);
    api()->fetchPosts();
    // Only who may edit posts may ask for drafts, pending and private posts (and for the edit
    // context): the site refuses the request instead of answering with its public posts. It
    // checks the statuses first, so the refusal names them; the user is told what is wrong.
    ApiRequest *request = api()->findChild<ApiRequest *>();
    QVERIFY(request);
    QSignalSpy finished(request, &ApiRequest::finished);
    QVERIFY(finished.wait(siteTimeout));
    QCOMPARE(errorsOf(errors),
        QStringList({ QStringLiteral("站点 127.0.0.1:%1 不接受这个用户名和应用程序密码（HTTP 400）。"
                                     "请检查用户名和应用程序密码是否填写正确；如果都没有错，可能是"
                                     "这个用户无权进行此操作。\n错误信息: Invalid parameter(s): "
                                     "status")
                          .arg(QUrl(site.url()).port()) }));
    QCOMPARE(received.size(), 0);
}

void TestE2eApi::unreachableSite_reportsTheFailure_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("errors"); // {site} and {id} stand for the address and post

    const QString refused
        = QStringLiteral("网络错误 [0]: Connection refused\nURL: {site}/wp-json/wp/v2/%1\n");
    QTest::newRow("fetch posts") << QStringLiteral(
        "fetchPosts") << QStringList { refused.arg(QStringLiteral("posts?") + fetchQuery) };
    QTest::newRow("create a post")
        << QStringLiteral("createPost") << QStringList { refused.arg(QStringLiteral("posts")) };
    QTest::newRow("update a post") << QStringLiteral("updatePost")
                                   << QStringList { refused.arg(QStringLiteral("posts/{id}")) };
    QTest::newRow("delete a post") << QStringLiteral(
        "deletePost") << QStringList { refused.arg(QStringLiteral("posts/{id}")) };
    QTest::newRow("fetch categories")
        << QStringLiteral("fetchCategories")
        << QStringList { refused.arg(QStringLiteral("categories?per_page=100")) };
    QTest::newRow("fetch tags") << QStringLiteral("fetchTags")
                                << QStringList { refused.arg(QStringLiteral("tags?per_page=100")) };
    QTest::newRow("upload media") << QStringLiteral("uploadMedia")
                                  << QStringList { refused.arg(QStringLiteral("media")) };
}

void TestE2eApi::unreachableSite_reportsTheFailure()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, errors);

    // A port that was free a moment ago: nothing listens there any more.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    for (QString &text : errors)
        text.replace(QLatin1String("{site}"), address)
            .replace(QLatin1String("{id}"), QStringLiteral("42"));

    useSite(client, address, site.user(), site.applicationPassword());
    QSignalSpy errorSpy(api(), &WordPressAPI::error);
    QVERIFY(startOperation(operation, 42));
    // No check of its own: the comparison below shows whatever did arrive.
    (void)QTest::qWaitFor([&] { return errorSpy.size() >= errors.size(); }, siteTimeout);
    QCOMPARE(errorsOf(errorSpy), errors);
}

void TestE2eApi::fetchPosts_ofTwoHundredFiftyPosts_getsThemAll()
{
    // Made up to 250 posts of every status the user can edit, in batches of 25 (the most the
    // site takes in one batch request): three pages, the last one half full.
    constexpr int siteTotal = 250;
    const int existing = int(editablePostIds().size());
    QVERIFY(existing < siteTotal);
    const char *statuses[] = { "publish", "draft", "pending", "private" };
    for (int first = existing; first < siteTotal; first += 25) {
        QJsonArray requests;
        for (int n = first; n < qMin(first + 25, siteTotal); ++n)
            requests.append(QJsonObject { { "method", "POST" }, { "path", "/wp/v2/posts" },
                { "body",
                    QJsonObject { { "title", QStringLiteral("Postcard %1").arg(n + 1) },
                        { "status", statuses[n % 4] } } } });
        const WordPressSandbox::Reply reply = site.post(
            QStringLiteral("batch/v1"), QJsonDocument(QJsonObject { { "requests", requests } }));
        QCOMPARE(reply.status, 207);
        for (const QJsonValue &response :
            reply.json().object().value(QLatin1String("responses")).toArray())
            QCOMPARE(response.toObject().value(QLatin1String("status")).toInt(), 201);
    }
    const QSet<int> onSite = editablePostIds();
    QCOMPARE(onSite.size(), siteTotal);

    configure(site.applicationPassword());
    QSignalSpy received(api(), &WordPressAPI::postsReceived);
    QSignalSpy progress(api(), &WordPressAPI::fetchProgress);
    QSignalSpy errors(api(), &WordPressAPI::error);
    api()->fetchPosts();
    QVERIFY(waitForOutcome(received, errors));
    QCOMPARE(errorsOf(errors), QStringList());
    // The whole list comes as one, each post once.
    QCOMPARE(received.size(), 1);
    const QList<Post> posts = received.at(0).at(0).value<QList<Post>>();
    QCOMPARE(posts.size(), siteTotal);
    QCOMPARE(remoteIdsOf(posts), onSite);
    QCOMPARE(progress.size(), 3);
    QCOMPARE(progress.last().at(1).toInt(), 3);
    QCOMPARE(progress.last().at(2).toInt(), 3);
}

QUILLMATE_TEST_MAIN(TestE2eApi)
#include "tst_e2e_api.moc"
