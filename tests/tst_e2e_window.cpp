#include "messageboxhelper.h"
#include "sitesetup.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"
#include "ui/quillmate.h"
#include "ui/settingsdialog.h"
#include "windowtesting.h"
#include "wordpresssandbox.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using Box = MessageBoxHelper::Box;
using StoreTesting::firstSite;

// The main window against a real WordPress site on 127.0.0.1, driven as a blogger drives it:
// through its actions and buttons, with every box answered and recorded. What arrives on the
// site is checked by asking the site directly. One site and one window serve the whole run;
// the tests run in the order declared and follow one post from writing to deleting.
class TestE2eWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fetch_listsTheSitesPostsAndTerms();
    void publish_sendsTheNewPostWithItsFeaturedImage();
    void syncAfterSaving_updatesThePostOnTheSite();
    void fetchAgain_keepsOneCopyOfEachPost();
    void wrongPassword_showsTheErrorsAndChangesNothing();
    void fetch_keepsChangesNotSentYet_andSaysSo();
    void delete_removesThePostHereAndOnTheSite();
    // Last: the test's fetch reaches the window too, which brings its posts up to date with
    // the site once more.
    void settingsTest_tellsGoodFromBadCredentials();
    // Two new posts synced one after the other, both under way at once.
    void twoPostsUnderWay_eachKeepsItsOwnSiteCopy();
    // A new post with its draft box ticked, synced: nobody but its authors may read it.
    void syncNewDraft_staysADraftOnTheSite();

private:
    template <typename T> T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    void trigger(const char *actionName) const { child<QAction>(actionName)->trigger(); }
    bool saveSettings(const QString &password) const;
    QModelIndex listEntry(const QString &title) const;
    // The list that shows the entry.
    QListView *listOf(const QModelIndex &entry) const;
    bool openEntry(const QString &title) const;
    // How many of the site's posts, of any status, have exactly this title.
    int siteCopies(const QString &title) const;
    // The HTTP status of a GET of the site's REST API without any credentials.
    int anonymousStatus(const QString &path) const;
    QString pngFile();

    WordPressSandbox site;
    QTemporaryDir files;
    std::unique_ptr<Quillmate> window;
    int siteCategoryId = -1;
    int sitePostId = -1;
    int remoteId = -1; // the post that the window publishes
    int mediaId = -1;
};

namespace {

// Generous: the site is real and the machine may be busy.
constexpr int siteTimeout = 60 * 1000;

const QString writtenTitle = QStringLiteral("Written in Quillmate");
const QString writtenContent = QStringLiteral("<p>Drafted offline, sent with one click.</p>");
const QString editedContent = QStringLiteral("<p>Edited offline, synced later.</p>");

// Waits until the helper has seen the box, without the doubled wait of a failing QTRY_*.
bool waitForBox(const MessageBoxHelper &boxes, const Box &box)
{
    return QTest::qWaitFor([&] { return boxes.seen().contains(box); }, siteTimeout);
}

QString seenText(const MessageBoxHelper &boxes)
{
    QStringList lines;
    for (const Box &box : boxes.seen())
        lines << box.title + QStringLiteral(" / ") + box.text;
    return lines.join(QLatin1Char('\n'));
}

const Box savedBox
    = MessageBoxHelper::information(QStringLiteral("保存成功"), QStringLiteral("文章已成功保存。"));

} // namespace

bool TestE2eWindow::saveSettings(const QString &password) const
{
    return SiteSetup::storeConnection(1, site.url(), site.user(), password, QStringLiteral("E2E"));
}

QModelIndex TestE2eWindow::listEntry(const QString &title) const
{
    // A save takes the status from the draft box again, so the post may be in either list.
    for (const char *name : { "postsListWidget", "draftsListWidget" }) {
        const QAbstractItemModel *entries = child<QListView>(name)->model();
        for (int i = 0; i < entries->rowCount(); ++i) {
            // The tool tip's first line is the whole title.
            const QString toolTip = entries->index(i, 0).data(Qt::ToolTipRole).toString();
            if (toolTip.section(QLatin1Char('\n'), 0, 0) == title)
                return entries->index(i, 0);
        }
    }
    return {};
}

QListView *TestE2eWindow::listOf(const QModelIndex &entry) const
{
    for (const char *name : { "postsListWidget", "draftsListWidget" }) {
        if (child<QListView>(name)->model() == entry.model())
            return child<QListView>(name);
    }
    return nullptr;
}

bool TestE2eWindow::openEntry(const QString &title) const
{
    const QModelIndex entry = listEntry(title);
    if (!entry.isValid())
        return false;
    QListView *list = listOf(entry);
    child<QTabWidget>("sidebarTabs")->setCurrentWidget(list->parentWidget());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
    return child<QLineEdit>("titleEdit")->text() == title;
}

int TestE2eWindow::siteCopies(const QString &title) const
{
    const QJsonArray found = site.get(QStringLiteral("wp/v2/posts?context=edit&per_page=100&"
                                                     "status=publish,draft,pending,private&search=")
                                     + QString::fromLatin1(QUrl::toPercentEncoding(title)))
                                 .json()
                                 .array();
    return static_cast<int>(
        std::count_if(found.begin(), found.end(), [&title](const QJsonValue &post) {
            return post.toObject()
                       .value(QLatin1String("title"))
                       .toObject()
                       .value(QLatin1String("raw"))
                       .toString()
                == title;
        }));
}

int TestE2eWindow::anonymousStatus(const QString &path) const
{
    QNetworkAccessManager network;
    QNetworkReply *reply
        = network.get(QNetworkRequest(QUrl(site.url() + QStringLiteral("/wp-json/") + path)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(siteTimeout))
        return 0;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

QString TestE2eWindow::pngFile()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x21, 0x96, 0xF3));
    const QString path = files.filePath(QStringLiteral("cover.final.png"));
    return image.save(path) ? path : QString();
}

void TestE2eWindow::initTestCase()
{
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
    QVERIFY(files.isValid());
    QVERIFY2(site.start(), qPrintable(site.errorString()));
    QVERIFY(DatabaseManager::instance()->initialize());

    const WordPressSandbox::Reply category = site.post(
        QStringLiteral("wp/v2/categories"), QJsonDocument(QJsonObject { { "name", "Travel" } }));
    siteCategoryId = category.json().object().value(QLatin1String("id")).toInt(-1);
    const WordPressSandbox::Reply post = site.post(QStringLiteral("wp/v2/posts"),
        QJsonDocument(QJsonObject { { "title", "Hello from the site" },
            { "content", "<p>Already there.</p>" }, { "status", "publish" },
            { "categories", QJsonArray { siteCategoryId } } }));
    sitePostId = post.json().object().value(QLatin1String("id")).toInt(-1);
    QVERIFY(siteCategoryId > 0 && sitePostId > 0);

    QVERIFY(saveSettings(site.applicationPassword()));
    window = std::make_unique<Quillmate>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestE2eWindow::cleanupTestCase()
{
    window.reset();
    DatabaseManager::release();
    if (site.isRunning())
        QVERIFY2(site.stop(), qPrintable(site.errorString()));
}

void TestE2eWindow::fetch_listsTheSitesPostsAndTerms()
{
    const int publishedOnSite
        = site.get(QStringLiteral("wp/v2/posts?per_page=100")).json().array().size();
    QVERIFY(publishedOnSite >= 1);
    // The box counts the pages fetched along with the posts.
    const int pagesOnSite = site.get(QStringLiteral("wp/v2/pages?per_page=100&context=edit&status="
                                                    "publish,future,draft,pending,private"))
                                .json()
                                .array()
                                .size();

    MessageBoxHelper boxes;
    trigger("actionFetch");
    QVERIFY2(waitForBox(boxes,
                 MessageBoxHelper::information(QStringLiteral("获取成功"),
                     WindowTesting::fetchedText(publishedOnSite, pagesOnSite))),
        qPrintable(seenText(boxes)));
    QVERIFY(QTest::qWaitFor(
        [&] { return child<QComboBox>("categoryCombo")->findText(QStringLiteral("Travel")) >= 0; },
        siteTimeout));
    QCOMPARE(boxes.seen().size(), 1);

    const QModelIndex entry = listEntry(QStringLiteral("Hello from the site"));
    QVERIFY(entry.isValid());
    const Post stored = DatabaseManager::instance()->getPostById(entry.data(Qt::UserRole).toInt());
    QCOMPARE(stored.getRemoteId(), sitePostId);
    // As it was written, not as the site renders it for readers.
    QCOMPARE(stored.getContent(), QStringLiteral("<p>Already there.</p>"));
    // The terms come before the posts, so the site's term ids read as names at once.
    QCOMPARE(stored.getCategories(), QStringList { QStringLiteral("Travel") });

    // The picture of the README: posts fetched from a real site.
    const QString shot = qEnvironmentVariable("QUILLMATE_E2E_SCREENSHOT");
    if (!shot.isEmpty())
        QVERIFY(window->grab().save(shot));
}

void TestE2eWindow::publish_sendsTheNewPostWithItsFeaturedImage()
{
    MessageBoxHelper boxes;
    trigger("actionNew");
    child<QLineEdit>("titleEdit")->setText(writtenTitle);
    child<QPlainTextEdit>("contentEdit")->setPlainText(writtenContent);
    // "Travel" came from the site; "Fish & Chips" and "boats" exist only here so far.
    for (const char *name : { "Travel", "Fish & Chips" }) {
        child<QComboBox>("categoryCombo")->setCurrentText(QLatin1String(name));
        QTest::mouseClick(child<QPushButton>("addCategoryButton"), Qt::LeftButton);
    }
    child<QLineEdit>("tagEdit")->setText(QStringLiteral("boats"));
    QTest::mouseClick(child<QPushButton>("addTagButton"), Qt::LeftButton);
    boxes.clear();

    // The featured image first: chosen now, it goes to the site's media library when the post
    // does, and its id rides along when the post is created.
    const QString image = pngFile();
    QVERIFY(!image.isEmpty());
    const qsizetype mediaBefore
        = site.get(QStringLiteral("wp/v2/media?per_page=100")).json().array().size();
    boxes.chooseFile(image);
    QTest::mouseClick(child<QPushButton>("uploadImageButton"), Qt::LeftButton);
    QCOMPARE(boxes.unusedFiles(), 0);
    QCOMPARE(child<QLineEdit>("featuredImageUrlEdit")->text(), QStringLiteral("cover.final.png"));
    QCOMPARE(
        site.get(QStringLiteral("wp/v2/media?per_page=100")).json().array().size(), mediaBefore);
    boxes.clear();

    trigger("actionPublish");
    // "保存成功" at once, then the site's answer.
    QVERIFY2(QTest::qWaitFor([&] { return boxes.seen().size() >= 2; }, siteTimeout),
        qPrintable(seenText(boxes)));
    QCOMPARE(boxes.seen().first(), savedBox);
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^文章已成功发布到WordPress。\\n远程ID: (\\d+)$"))
              .match(boxes.seen().at(1).text);
    QVERIFY2(match.hasMatch(), qPrintable(seenText(boxes)));
    remoteId = match.captured(1).toInt();
    QCOMPARE(boxes.seen().size(), 2);

    const QJsonObject onSite
        = site.get(QStringLiteral("wp/v2/posts/%1?context=edit").arg(remoteId)).json().object();
    QCOMPARE(onSite.value(QLatin1String("title")).toObject().value(QLatin1String("raw")).toString(),
        writtenTitle);
    QCOMPARE(
        onSite.value(QLatin1String("content")).toObject().value(QLatin1String("raw")).toString(),
        writtenContent);
    QCOMPARE(onSite.value(QLatin1String("status")).toString(), QStringLiteral("publish"));
    const QJsonArray media = site.get(QStringLiteral("wp/v2/media?per_page=100")).json().array();
    QCOMPARE(media.size(), mediaBefore + 1);
    mediaId = media.at(0).toObject().value(QLatin1String("id")).toInt();
    QVERIFY(mediaId > 0);
    QCOMPARE(onSite.value(QLatin1String("featured_media")).toInt(), mediaId);
    // The site keeps names HTML-escaped.
    QCOMPARE(
        site.termNames(QStringLiteral("categories"), onSite.value(QLatin1String("categories"))),
        (QStringList { QStringLiteral("Fish &amp; Chips"), QStringLiteral("Travel") }));
    QCOMPARE(site.termNames(QStringLiteral("tags"), onSite.value(QLatin1String("tags"))),
        QStringList { QStringLiteral("boats") });

    const QModelIndex entry = listEntry(writtenTitle);
    QVERIFY(entry.isValid());
    QCOMPARE(
        DatabaseManager::instance()->getPostById(entry.data(Qt::UserRole).toInt()).getRemoteId(),
        remoteId);
}

void TestE2eWindow::syncAfterSaving_updatesThePostOnTheSite()
{
    QVERIFY(remoteId > 0);
    MessageBoxHelper boxes;
    child<QPlainTextEdit>("contentEdit")->setPlainText(editedContent);
    trigger("actionSave");
    QCOMPARE(boxes.seen(), QList<Box> { savedBox });

    trigger("actionSync");
    const Box updated = MessageBoxHelper::information(QStringLiteral("更新成功"),
        QStringLiteral("文章已成功更新到WordPress。\n远程ID: %1").arg(remoteId));
    QVERIFY2(waitForBox(boxes, updated), qPrintable(seenText(boxes)));
    QCOMPARE(boxes.seen(), (QList<Box> { savedBox, updated }));

    const QJsonObject onSite
        = site.get(QStringLiteral("wp/v2/posts/%1?context=edit").arg(remoteId)).json().object();
    QCOMPARE(
        onSite.value(QLatin1String("content")).toObject().value(QLatin1String("raw")).toString(),
        editedContent);
    QCOMPARE(onSite.value(QLatin1String("status")).toString(), QStringLiteral("publish"));
}

void TestE2eWindow::fetchAgain_keepsOneCopyOfEachPost()
{
    QVERIFY(remoteId > 0);
    const QJsonArray onSite = site.get(QStringLiteral("wp/v2/posts?per_page=100")).json().array();
    // The box counts the pages fetched along with the posts.
    const int pagesOnSite = site.get(QStringLiteral("wp/v2/pages?per_page=100&context=edit&status="
                                                    "publish,future,draft,pending,private"))
                                .json()
                                .array()
                                .size();
    DatabaseManager *store = DatabaseManager::instance();
    const int storedBefore = static_cast<int>(store->getAllPosts(firstSite, false).size());
    const QModelIndex entry = listEntry(writtenTitle);
    QVERIFY(entry.isValid());
    const int writtenId = entry.data(Qt::UserRole).toInt();
    const QString image = store->getPostById(writtenId).getFeaturedImageUrl();
    QVERIFY(!image.isEmpty());

    MessageBoxHelper boxes;
    trigger("actionFetch");
    // The post just synced has nothing left to send, so every post takes the site's version.
    QVERIFY2(waitForBox(boxes,
                 MessageBoxHelper::information(QStringLiteral("获取成功"),
                     WindowTesting::fetchedText(int(onSite.size()), pagesOnSite))),
        qPrintable(seenText(boxes)));
    QCOMPARE(boxes.seen().size(), 1);

    // The same posts as before, each once, under the same local ids.
    const QList<Post> stored = store->getAllPosts(firstSite, false);
    QCOMPARE(stored.size(), storedBefore);
    QList<int> remoteIds;
    for (const Post &post : stored)
        remoteIds.append(store->getPostById(post.getId()).getRemoteId());
    for (const QJsonValue &post : onSite) {
        const int siteId = post.toObject().value(QLatin1String("id")).toInt();
        QVERIFY2(remoteIds.count(siteId) == 1, qPrintable(QString::number(siteId)));
    }
    QCOMPARE(store->findPostIdByRemoteId(firstSite, remoteId), writtenId);
    const Post written = store->getPostById(writtenId);
    QCOMPARE(written.getContent(), editedContent);
    // The author is the one the site shows for the post, by its display name; the site sends
    // no image address, so the local one stays.
    QCOMPARE(written.getAuthor(), site.user());
    QCOMPARE(written.getFeaturedImageUrl(), image);
    // The terms made on the site came back under their own names, and the site holds each
    // name once.
    QStringList categories = written.getCategories();
    categories.sort();
    QCOMPARE(
        categories, (QStringList { QStringLiteral("Fish & Chips"), QStringLiteral("Travel") }));
    QCOMPARE(written.getTags(), QStringList { QStringLiteral("boats") });
    QStringList siteCategories = site.terms(QStringLiteral("categories")).values();
    siteCategories.sort();
    QCOMPARE(siteCategories,
        (QStringList { QStringLiteral("Fish &amp; Chips"), QStringLiteral("Travel"),
            QStringLiteral("Uncategorized") }));
    // Here the name stays as typed: no second, escaped copy of it.
    QStringList localCategories;
    for (const Category &category : store->getAllCategories(firstSite))
        localCategories.append(category.getName());
    QCOMPARE(localCategories,
        (QStringList { QStringLiteral("Fish & Chips"), QStringLiteral("Travel"),
            QStringLiteral("Uncategorized") }));
}

void TestE2eWindow::wrongPassword_showsTheErrorsAndChangesNothing()
{
    QVERIFY(remoteId > 0);
    const QByteArray before
        = site.get(QStringLiteral("wp/v2/posts/%1?context=edit").arg(remoteId)).body;
    QVERIFY(saveSettings(QStringLiteral("abcd efgh ijkl mnop qrst uvwx")));
    // The good password comes back however this test ends, for the tests after it.
    const auto restore = qScopeGuard([this] { saveSettings(site.applicationPassword()); });

    MessageBoxHelper boxes;
    child<QPlainTextEdit>("contentEdit")->setPlainText(QStringLiteral("<p>Never sent.</p>"));
    trigger("actionSave");
    trigger("actionSync");
    QVERIFY2(QTest::qWaitFor([&] { return boxes.seen().size() >= 2; }, siteTimeout),
        qPrintable(seenText(boxes)));
    QCOMPARE(boxes.seen().at(0), savedBox);
    // One box for the failed sync: the transfer's detail with the site's own code, then the
    // sync's words. The sync first asks the site for the post's current version, and that is
    // what the site refuses.
    const Box error = boxes.seen().at(1);
    QCOMPARE(error.title, QStringLiteral("同步失败"));
    QVERIFY2(
        error.text.startsWith(QStringLiteral("发生错误: 网络错误 [401]")), qPrintable(error.text));
    QVERIFY2(error.text.endsWith(QStringLiteral(
                 "错误代码: rest_forbidden_context\n\n获取文章失败，HTTP错误: 401\n\n"
                 "无法确认站点上的文章是否已被修改，文章没有发送到站点。")),
        qPrintable(error.text));
    QCOMPARE(boxes.seen().size(), 2);

    // The site kept its version; the local post kept its link to it.
    QCOMPARE(site.get(QStringLiteral("wp/v2/posts/%1?context=edit").arg(remoteId)).body, before);
    const QModelIndex entry = listEntry(writtenTitle);
    QVERIFY(entry.isValid());
    const Post stored = DatabaseManager::instance()->getPostById(entry.data(Qt::UserRole).toInt());
    QCOMPARE(stored.getRemoteId(), remoteId);
    QCOMPARE(stored.getContent(), QStringLiteral("<p>Never sent.</p>"));
}

void TestE2eWindow::settingsTest_tellsGoodFromBadCredentials()
{
    for (const bool good : { true, false }) {
        SettingsDialog dialog(window.get());
        dialog.show();
        dialog.findChild<QLineEdit *>(QStringLiteral("passwordEdit"))
            ->setText(good ? site.applicationPassword()
                           : QStringLiteral("abcd efgh ijkl mnop qrst uvwx"));
        MessageBoxHelper boxes;
        QTest::mouseClick(
            dialog.findChild<QPushButton *>(QStringLiteral("testButton")), Qt::LeftButton);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const Box &box : boxes.seen()) {
                             if (box.title == QStringLiteral("连接成功")
                                 || box.title == QStringLiteral("连接失败"))
                                 return true;
                         }
                         return false;
                     },
                     siteTimeout),
            qPrintable(seenText(boxes)));
        const QString verdict = boxes.seen().constLast().title;
        if (good) {
            QCOMPARE(verdict, QStringLiteral("连接成功"));
        } else {
            // The test asks for the user's drafts and private posts too, which the site refuses
            // to a wrong password.
            QCOMPARE(verdict, QStringLiteral("连接失败"));
        }
        dialog.reject();
    }
}

void TestE2eWindow::fetch_keepsChangesNotSentYet_andSaysSo()
{
    // The post that the refused sync could not send still holds "Never sent." here only.
    QVERIFY(remoteId > 0);
    MessageBoxHelper boxes;
    trigger("actionFetch");
    QVERIFY2(QTest::qWaitFor([&] { return !boxes.seen().isEmpty(); }, siteTimeout),
        qPrintable(seenText(boxes)));
    QCOMPARE(boxes.seen().constFirst().title, QStringLiteral("获取成功"));
    QVERIFY2(QRegularExpression(QStringLiteral("^成功获取并保存了 \\d+ 篇文章(和 \\d+ 个页面)?。\n有 1 "
                                               "篇文章有尚未同步的本地修改，已保留本地版本。$"))
                 .match(boxes.seen().constFirst().text)
                 .hasMatch(),
        qPrintable(seenText(boxes)));
    QCOMPARE(boxes.seen().size(), 1);

    DatabaseManager *store = DatabaseManager::instance();
    const int id = store->findPostIdByRemoteId(firstSite, remoteId);
    QVERIFY(id > 0);
    QCOMPARE(store->getPostById(id).getContent(), QStringLiteral("<p>Never sent.</p>"));
    QVERIFY(store->hasUnsentChanges(id));
    QCOMPARE(site.get(QStringLiteral("wp/v2/posts/%1?context=edit").arg(remoteId))
                 .json()
                 .object()
                 .value(QLatin1String("content"))
                 .toObject()
                 .value(QLatin1String("raw"))
                 .toString(),
        editedContent);
}

void TestE2eWindow::delete_removesThePostHereAndOnTheSite()
{
    QVERIFY(remoteId > 0);
    const QModelIndex entry = listEntry(writtenTitle);
    QVERIFY(entry.isValid());
    const int localId = entry.data(Qt::UserRole).toInt();

    MessageBoxHelper boxes;
    QListView *list = listOf(entry);
    child<QTabWidget>("sidebarTabs")->setCurrentWidget(list->parentWidget());
    list->setCurrentIndex(entry);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
    // The post was saved after its last edit, so opening it asks nothing.
    QCOMPARE(boxes.seen(), QList<Box>());

    const Box deleted = MessageBoxHelper::information(
        QStringLiteral("删除成功"), QStringLiteral("文章已成功删除。"));
    boxes.answer(QMessageBox::Yes);
    trigger("actionDelete");
    QVERIFY2(QTest::qWaitFor([&] { return boxes.seen().count(deleted) == 2; }, siteTimeout),
        qPrintable(seenText(boxes)));
    QCOMPARE(boxes.seen(),
        (QList<Box> { MessageBoxHelper::question(QStringLiteral("确认删除"),
                          QStringLiteral("您确定要删除这篇文章吗？本机的副本删除后无法恢复，"
                                         "这篇文章也会从站点 %1 移到回收站。")
                              .arg(QUrl(site.url()).authority())),
            deleted, deleted }));

    QCOMPARE(DatabaseManager::instance()->getPostById(localId).getId(), -1);
    QVERIFY(!listEntry(writtenTitle).isValid());
    // The site's copy is in its trash, where the user can still bring it back, and no reader
    // sees it.
    const QString path = QStringLiteral("wp/v2/posts/%1").arg(remoteId);
    const WordPressSandbox::Reply trashed = site.get(path + QStringLiteral("?context=edit"));
    QCOMPARE(trashed.status, 200);
    QCOMPARE(
        trashed.json().object().value(QLatin1String("status")).toString(), QStringLiteral("trash"));
    QCOMPARE(anonymousStatus(path), 401);
}

void TestE2eWindow::twoPostsUnderWay_eachKeepsItsOwnSiteCopy()
{
    const QString titles[] = { QStringLiteral("Side by side A"), QStringLiteral("Side by side B") };
    MessageBoxHelper boxes;
    // Write and save A, sync it; write and save B while A is on its way, and sync B too.
    for (const QString &title : titles) {
        trigger("actionNew");
        child<QLineEdit>("titleEdit")->setText(title);
        child<QPlainTextEdit>("contentEdit")
            ->setPlainText(QStringLiteral("<p>First words of %1.</p>").arg(title));
        // Meant for everyone to read: its draft box cleared.
        child<QCheckBox>("isDraftCheckBox")->setChecked(false);
        trigger("actionSave");
        trigger("actionSync");
    }
    const auto published = [&boxes] {
        return static_cast<int>(std::count_if(boxes.seen().cbegin(), boxes.seen().cend(),
            [](const Box &box) { return box.title == QStringLiteral("发布成功"); }));
    };
    QVERIFY2(QTest::qWaitFor([&] { return published() == 2; }, siteTimeout),
        qPrintable(seenText(boxes)));
    QCOMPARE(boxes.seen().size(), 4);

    DatabaseManager *store = DatabaseManager::instance();
    int siteIds[2] = { -1, -1 };
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(siteCopies(titles[i]), 1);
        const QModelIndex entry = listEntry(titles[i]);
        QVERIFY2(entry.isValid(), qPrintable(titles[i]));
        siteIds[i] = store->getPostById(entry.data(Qt::UserRole).toInt()).getRemoteId();
        QVERIFY(siteIds[i] > 0);
        const QJsonObject onSite
            = site.get(QStringLiteral("wp/v2/posts/%1?context=edit").arg(siteIds[i]))
                  .json()
                  .object();
        QCOMPARE(
            onSite.value(QLatin1String("title")).toObject().value(QLatin1String("raw")).toString(),
            titles[i]);
    }
    QVERIFY(siteIds[0] != siteIds[1]);

    // A further sync of each, B first (it is still in the editor), updates its own site copy.
    boxes.clear();
    for (const int i : { 1, 0 }) {
        QVERIFY2(openEntry(titles[i]), qPrintable(titles[i]));
        const QString edited = QStringLiteral("<p>Edited words of %1.</p>").arg(titles[i]);
        child<QPlainTextEdit>("contentEdit")->setPlainText(edited);
        trigger("actionSave");
        trigger("actionSync");
        const Box updated = MessageBoxHelper::information(QStringLiteral("更新成功"),
            QStringLiteral("文章已成功更新到WordPress。\n远程ID: %1").arg(siteIds[i]));
        QVERIFY2(waitForBox(boxes, updated), qPrintable(seenText(boxes)));
        const QJsonObject onSite
            = site.get(QStringLiteral("wp/v2/posts/%1?context=edit").arg(siteIds[i]))
                  .json()
                  .object();
        QCOMPARE(onSite.value(QLatin1String("content"))
                     .toObject()
                     .value(QLatin1String("raw"))
                     .toString(),
            edited);
        QCOMPARE(siteCopies(titles[i]), 1);
    }
    QCOMPARE(boxes.seen(),
        (QList<Box> { savedBox,
            MessageBoxHelper::information(QStringLiteral("更新成功"),
                QStringLiteral("文章已成功更新到WordPress。\n远程ID: %1").arg(siteIds[1])),
            savedBox,
            MessageBoxHelper::information(QStringLiteral("更新成功"),
                QStringLiteral("文章已成功更新到WordPress。\n远程ID: %1").arg(siteIds[0])) }));
}

void TestE2eWindow::syncNewDraft_staysADraftOnTheSite()
{
    const QString title = QStringLiteral("Not for readers yet");
    MessageBoxHelper boxes;
    trigger("actionNew");
    QVERIFY(child<QCheckBox>("isDraftCheckBox")->isChecked());
    child<QLineEdit>("titleEdit")->setText(title);
    child<QPlainTextEdit>("contentEdit")->setPlainText(QStringLiteral("<p>Half a thought.</p>"));
    trigger("actionSave");
    trigger("actionSync");
    QVERIFY2(QTest::qWaitFor([&boxes] { return boxes.seen().size() == 2; }, siteTimeout),
        qPrintable(seenText(boxes)));

    const QModelIndex entry = listEntry(title);
    QVERIFY(entry.isValid());
    const Post stored = DatabaseManager::instance()->getPostById(entry.data(Qt::UserRole).toInt());
    QVERIFY(stored.getRemoteId() > 0);
    QCOMPARE(boxes.seen(),
        (QList<Box> { savedBox,
            MessageBoxHelper::information(QStringLiteral("同步成功"),
                QStringLiteral("文章已同步到WordPress，站点上为草稿。\n远程ID: %1")
                    .arg(stored.getRemoteId())) }));
    QCOMPARE(stored.getSiteStatus(), SiteStatus::Draft);
    QCOMPARE(listOf(entry), child<QListView>("draftsListWidget"));

    const QString path = QStringLiteral("wp/v2/posts/%1").arg(stored.getRemoteId());
    const QJsonObject onSite = site.get(path + QStringLiteral("?context=edit")).json().object();
    QCOMPARE(onSite.value(QLatin1String("status")).toString(), QStringLiteral("draft"));
    QCOMPARE(onSite.value(QLatin1String("title")).toObject().value(QLatin1String("raw")).toString(),
        title);
    // A reader without credentials is refused it.
    QCOMPARE(anonymousStatus(path), 401);
}

QUILLMATE_TEST_MAIN(TestE2eWindow)
#include "tst_e2e_window.moc"
