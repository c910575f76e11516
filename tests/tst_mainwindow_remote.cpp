/*
 * Drives the Quillmate main window end to end against a local TestServer, then checks what reached
 * the site, the SQLite store and the window's lists and editor. The TestServer answers queued
 * responses, answers keyed by path, or held ones released on demand. Each test stores a connection
 * with saveSettings, seeds rows with storePost, and builds the window with a MessageBoxHelper
 * present. The helper records every box and dialog and answers them from queued buttons or dialog
 * handlers. The test triggers an action and compares the recorded boxes with the Box constants and
 * factories in the anonymous namespace. Held answers let a test open another post, type, or cancel
 * while a request is under way, and then check where the late answer lands.
 */
#include "api/apirequest.h"
#include "api/wordpressapi.h"
#include "logcapture.h"
#include "messageboxhelper.h"
#include "settings/sitepasswords.h"
#include "sitesetup.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"
#include "testserver.h"
#include "ui/quillmate.h"
#include "windowtesting.h"

#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTcpServer>
#include <QtTest>
#include <QtWidgets>

using StoreTesting::firstSite;

// The main window's work with the WordPress site: fetch, sync, publish, delete, the settings
// dialog and the About box, against a scripted test server. The window's boxes and dialogs are
// answered by MessageBoxHelper; the settings live in the throwaway keyring of
// scripts/with-keyring. Every test starts from an empty store.

using namespace WindowTesting;

namespace {

using Box = MessageBoxHelper::Box;
using Boxes = QList<Box>;

// The display name each test stores with the connection and gives its seeded posts, so a test can
// tell the local author apart from the site's numeric author and from a renamed default.
const QString authorName = QStringLiteral("林小笺");
// The title under which the settings dialog appears in the recorded list, built through dialogBox.
const QString settingsTitle = QStringLiteral("博客API设置");

// The short form of the warning; the fetch refusal test builds its own longer text with the
// settings summary, so this one fits where only the short text is shown, as for a refused sync.
const Box settingsMissing = MessageBoxHelper::warning(
    QStringLiteral("API设置缺失"), QStringLiteral("请先在设置中配置WordPress API信息。"));
// Recorded synchronously after the save button, before any network answer could arrive.
const Box savedBox
    = MessageBoxHelper::information(QStringLiteral("保存成功"), QStringLiteral("文章已成功保存。"));
// Shown after a delete; a post with a site copy can record it more than once.
const Box deletedBox
    = MessageBoxHelper::information(QStringLiteral("删除成功"), QStringLiteral("文章已成功删除。"));
// Asked only for a post with no remote id; the version naming the site comes from
// confirmDeleteWithSite.
const Box confirmDelete = MessageBoxHelper::question(
    QStringLiteral("确认删除"), QStringLiteral("您确定要删除这篇文章吗？此操作无法撤销。"));
// The question for a post with a copy on the site; where is the site as the user tells sites
// apart (its address without the scheme).
Box confirmDeleteWithSite(const QString &where)
{
    return MessageBoxHelper::question(QStringLiteral("确认删除"),
        QStringLiteral("您确定要删除这篇文章吗？本机的副本删除后无法恢复，这篇文章也会从站点 %1 "
                       "移到回收站。")
            .arg(where));
}
// Follows the settings dialog in the recorded list only when OK is pressed, never on Cancel.
const Box settingsSaved = MessageBoxHelper::information(
    QStringLiteral("设置已保存"), QStringLiteral("API设置已成功保存。现在可以使用远程功能了。"));

// How a dialog that is not a message box shows up among the boxes: its title only.
Box dialogBox(const QString &title)
{
    // Every other field keeps Box's default value, so the comparison with a recorded dialog rests
    // on the title plus those defaults.
    Box box;
    box.title = title;
    return box;
}

// count is the number of posts the fetch stored, so two remote posts give fetchedBox(2) and an
// empty list gives fetchedBox(0).
Box fetchedBox(int count)
{
    return MessageBoxHelper::information(
        QStringLiteral("获取成功"), QStringLiteral("成功获取并保存了 %1 篇文章。").arg(count));
}

// count excludes the kept posts: a fetch returning posts 11 and 12, where 11 has unsent local
// edits, gives fetchedKeepingBox(1, 1).
Box fetchedKeepingBox(int count, int kept)
{
    return MessageBoxHelper::information(QStringLiteral("获取成功"),
        QStringLiteral(
            "成功获取并保存了 %1 篇文章。\n有 %2 篇文章有尚未同步的本地修改，已保留本地版本。")
            .arg(count)
            .arg(kept));
}

// remoteId is the id the site's reply carries, not the local row id.
Box createdBox(int remoteId)
{
    return MessageBoxHelper::information(QStringLiteral("发布成功"),
        QStringLiteral("文章已成功发布到WordPress。\n远程ID: %1").arg(remoteId));
}

// Expected after a PUT to an existing site post; a draft on the site gets a different text, built
// in the data rows.
Box updatedBox(int remoteId)
{
    return MessageBoxHelper::information(QStringLiteral("更新成功"),
        QStringLiteral("文章已成功更新到WordPress。\n远程ID: %1").arg(remoteId));
}

// The store file that init deletes and the write-lock test opens a second connection to;
// AppDataLocation depends on the organization and application names, so this is only right after
// initTestCase has set them.
QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

// A site's connection and display name, as a test sets them.
struct Connection
{
    // Empty here and in the user name or password makes the connection incomplete, which is what
    // the refusal tests rely on.
    QString url;
    QString username;
    QString password;
    // The name the empty editor takes as its author default, as the settings tests check.
    QString displayName;
};

// The defaults make a complete connection, so a test passes only the server's base URL unless it
// needs a missing field.
Connection settingsFor(const QString &url, const QString &username = QStringLiteral("editor"),
    const QString &password = QStringLiteral("secret"))
{
    return Connection { url, username, password, authorName };
}

// Stores a post as the program would and returns its local id.
int storePost(const QString &title, PostStatus status = PostStatus::Draft, int remoteId = -1,
    const QString &featuredImageUrl = QString())
{
    // Id -1 marks a post not yet stored; the body is derived from the title so a test can check it
    // later, such as "正文 of 旧标题", and the fixed date is the one shown in the list entries.
    Post post(-1, title, QStringLiteral("正文 of ") + title, QStringLiteral("摘要"),
        QDateTime(QDate(2024, 3, 5), QTime(9, 30)), authorName, status);
    // -1 means no copy on the site; tests compare getRemoteId with -1 or use hasRemoteId.
    post.setRemoteId(remoteId);
    post.setFeaturedImageUrl(featuredImageUrl);
    // Callers check the result is above 0, so a failed save shows up as -1 in their QVERIFY.
    if (!DatabaseManager::instance()->savePost(firstSite, post))
        return -1;
    // The id is read after savePost, which fills it in on the same object.
    return post.getId();
}

Post storedPost(int id)
{
    return DatabaseManager::instance()->getPostById(id);
}

QStringList storedTitles()
{
    // Titles of the first site's posts only, so rows of any other site are left out.
    QStringList titles;
    for (const Post &post : DatabaseManager::instance()->getAllPosts(firstSite, false))
        titles << post.getTitle();
    // Sorted so that comparisons do not depend on the order the store returns rows in.
    titles.sort();
    return titles;
}

// Shaped like a WordPress REST post in its rendered form, with a fixed date and a numeric author
// and no featured image, which lets tests check that the local author and image survive a fetch or
// sync.
QByteArray postReply(int remoteId, const QString &title, const QString &status = "publish")
{
    const QJsonObject object { { "id", remoteId }, { "date", "2024-05-06T07:08:09" },
        { "title", QJsonObject { { "rendered", title } } },
        { "content", QJsonObject { { "rendered", "服务器正文" } } },
        { "excerpt", QJsonObject { { "rendered", "服务器摘要" } } }, { "author", 1 },
        { "status", status } };
    // Compact output so several replies can be joined into one JSON array with plain
    // concatenation.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The site's id recorded for a stored term, 0 when none is.
int remoteIdOf(const char *table, const QString &name)
{
    // The table name is spliced into the text because a placeholder can bind only values, not
    // identifiers; callers pass the literal "categories" or "tags".
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(
        QStringLiteral("SELECT remote_id FROM %1 WHERE name = :name").arg(QLatin1String(table)));
    query.bindValue(QStringLiteral(":name"), name);
    // A missing row or a failed query gives -1; a row whose remote_id is NULL reads as 0 through
    // toInt.
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

QJsonObject bodyOf(const TestServer::Request &request)
{
    // A body that is not a JSON object yields an empty object, so later lookups give empty values
    // rather than failing.
    return QJsonDocument::fromJson(request.body).object();
}

QString sentTitle(const TestServer::Request &request)
{
    // Reads title.raw, the form the client sends, not the rendered form the site answers with.
    return bodyOf(request).value("title").toObject().value("raw").toString();
}

QString postsPath()
{
    return QStringLiteral("/wp-json/wp/v2/posts");
}

// Queues the answers of one fetch: the posts given, no categories, no tags.
void enqueueFetch(TestServer &server, const QList<QByteArray> &posts)
{
    // The comma goes in only once something follows the opening bracket: two posts build "[",
    // "[p1", "[p1,p2", then the closing "]".
    QByteArray list = "[";
    for (const QByteArray &post : posts)
        list += (list.size() > 1 ? "," : "") + post;
    list += "]";
    // One answer per path per call, so calling this twice serves two fetches; the pages request a
    // fetch also makes gets no queued answer here.
    server.enqueueFor(postsPath(), TestServer::Response::json(200, list));
    server.enqueueFor("/wp-json/wp/v2/categories", TestServer::Response::json(200, "[]"));
    server.enqueueFor("/wp-json/wp/v2/tags", TestServer::Response::json(200, "[]"));
}

// A local file of the given size, kept until the test ends.
} // namespace

// QtTest runs each private slot as a test, feeding it one row at a time from its _data slot, with
// init before each test and cleanup after.
class TestMainWindowRemote : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Fetch
    void fetch_incompleteSettings_warnsAndOpensSettings_sendsNothing_data();
    void fetch_incompleteSettings_warnsAndOpensSettings_sendsNothing();
    void fetch_storesPostsAndTermsByName_data();
    void fetch_storesPostsAndTermsByName();
    void fetch_asksForPostsOnceTheTermsAreIn_data();
    void fetch_asksForPostsOnceTheTermsAreIn();
    void fetch_unreachableServer_showsOneBoxWithEveryError();
    void fetch_showsPageProgressInTheStatusBar_data();
    void fetch_showsPageProgressInTheStatusBar();
    void fetch_twice_keepsOneCopyPerRemotePost();
    void fetch_updatesTheSyncedCopy_keepingItsIdAuthorAndImage();
    void fetch_keepsUnsentLocalChanges_untilTheyAreSynced();
    void fetch_itemsWithoutValidId_areCountedInTheBox();
    void fetch_cancelledFromTheStatusBar_showsNoBoxAndStoresNothing();
    void fetch_whileAnotherProgramHoldsTheWriteLock_saysNothingWasStored();
    void apiError_withMarkupFromTheSite_isShownAsWritten();

    // Sync and publish
    void sync_refused_data();
    void sync_refused();
    void sync_postWithoutRemoteId_createsPublishedCopy_andKeepsTheRemoteId();
    void sync_createsNewTermsOnTheSiteAndKeepsTheirIds();
    void sync_postWithRemoteId_updatesThatPost_data();
    void sync_postWithRemoteId_updatesThatPost();
    void sync_sendsTheStoredPostNotTheTyping();
    void sync_answerAfterAnotherPostWasOpened_goesToItsOwnPost();
    void sync_postNeverStored_itsNextSaveUpdatesTheSameRow();
    void sync_twoPostsUnderWay_eachAnswerReachesItsOwnRow_data();
    void sync_twoPostsUnderWay_eachAnswerReachesItsOwnRow();
    void publish_emptyTitle_stopsBeforeSending();
    void publish_savesMarksPublishedAndSends();

    // Delete
    void delete_postNeverStored_isRefused();
    void delete_declinedOrHereOnly_leavesTheSiteCopy_data();
    void delete_declinedOrHereOnly_leavesTheSiteCopy();
    void delete_withoutRemoteId_deletesLocallyOnly();
    void delete_withRemoteId_confirmationSaysSoAgain();
    void delete_confirmationAfterAnotherPostWasOpened_keepsTheEditor();

    // Settings and About
    void settings_fromTheWindow_data();
    void settings_fromTheWindow();
    void settings_newDisplayName_reachesOnlyTheEditorsOwnDefault_data();
    void settings_newDisplayName_reachesOnlyTheEditorsOwnDefault();
    void settings_connectionTest_storesNothing();
    void about_showsWhatTheProgramIs();

private:
    // Writes the given connection to site 1, replacing whatever init stored.
    bool saveSettings(const Connection &settings);
};

// Site 1 is the site the settings tests read back with site(1).
bool TestMainWindowRemote::saveSettings(const Connection &settings)
{
    return SiteSetup::storeConnection(
        1, settings.url, settings.username, settings.password, settings.displayName);
}

void TestMainWindowRemote::initTestCase()
{
    // These names decide AppDataLocation and so the store path that storeFile returns.
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
    // Tests close windows, as the unsaved-changes check does, and closing the last one must not
    // quit the application.
    QApplication::setQuitOnLastWindowClosed(false);
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
}

// Each test starts from an empty store and empty settings; deleting the file also restarts the
// ids, which a fetch test relies on when it expects its first category to get id 1.
void TestMainWindowRemote::init()
{
    // Closed first so the file is no longer held open when it is removed.
    DatabaseManager::instance()->close();
    QFile::remove(storeFile());
    // Recreates the file and its tables from nothing.
    QVERIFY(DatabaseManager::instance()->initialize());
    // Clears passwords saved by an earlier test so none carries over through the keyring.
    SiteSetup::forgetPasswords();
    // An all-empty connection, so a test that stores nothing meets incomplete settings.
    QVERIFY(saveSettings(Connection()));
}

void TestMainWindowRemote::cleanup()
{ }

// ---- Fetch ----

void TestMainWindowRemote::fetch_incompleteSettings_warnsAndOpensSettings_sendsNothing_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("summary"); // the three lines about URL, user name, password

    // All three fields missing and the dialog cancelled: the summary marks each as unset and no
    // settingsSaved box follows.
    QTest::newRow("nothing set, dialog cancelled")
        << ""
        << ""
        << "" << false << "URL: 未设置\n用户名: 未设置\n密码: 未设置";
    // The password alone is missing; the handler fills the dialog and presses OK.
    QTest::newRow("no password, dialog accepted")
        << "https://blog.example.org"
        << "editor"
        << "" << true << "URL: https://blog.example.org\n用户名: editor\n密码: 未设置";
    // The %2 in the address must appear literally in the summary, showing the address is shown as
    // written.
    QTest::newRow("no user name, a marker in the address")
        << "https://blog.example.org/%2"
        << ""
        << "pw" << false << "URL: https://blog.example.org/%2\n用户名: 未设置\n密码: 已设置";
}

void TestMainWindowRemote::fetch_incompleteSettings_warnsAndOpensSettings_sendsNothing()
{
    QFETCH(QString, url);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(bool, accept);
    QFETCH(QString, summary);
    // The server is only there to count requests; the fetch itself must not reach it.
    TestServer server;
    QVERIFY(server.listen());
    QVERIFY(saveSettings(settingsFor(url, username, password)));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    if (accept) {
        // The user completes the settings, with this server's address, and presses OK.
        boxes.handleDialog([&server](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("urlEdit"))->setText(server.baseUrl());
            dialog->findChild<QLineEdit *>(QStringLiteral("usernameEdit"))->setText("editor");
            dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText("pw");
            dialog->findChild<QLineEdit *>(QStringLiteral("displayNameEdit"))->setText("新名字");
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
    }

    trigger(window, "actionFetch");

    // Warning, then the dialog, then settingsSaved only when OK was pressed.
    Boxes expected { MessageBoxHelper::warning(QStringLiteral("API设置缺失"),
                         QStringLiteral("请先在设置中配置WordPress API信息。\n\n") + summary
                             + QStringLiteral("\n\n请点击\"设置\"菜单，完成API配置。")),
        dialogBox(settingsTitle) };
    if (accept)
        expected << settingsSaved;
    QCOMPARE(boxes.seen(), expected);
    // Zero unused handlers shows that the dialog really opened and the handler ran.
    QCOMPARE(boxes.unusedDialogHandlers(), 0);

    // The empty editor's author follows the display name, as it does from the menu.
    QCOMPARE(
        lineEdit(window, "authorEdit")->text(), accept ? QStringLiteral("新名字") : authorName);
    // Whatever the dialog's outcome, the fetch is started again by the user, not by itself.
    // A request sent by mistake would have reached the server by the time a round trip made
    // now comes back.
    QNetworkAccessManager probe;
    // A round trip of the test's own, sent after any request the fetch might have queued.
    QNetworkReply *reply = probe.get(QNetworkRequest(QUrl(server.baseUrl() + "/probe")));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    reply->deleteLater();
    // Only the probe arrived, so neither the refused fetch nor the saved settings started a
    // request.
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.requests().at(0).path, QStringLiteral("/probe"));
}

void TestMainWindowRemote::fetch_storesPostsAndTermsByName_data()
{
    QTest::addColumn<QByteArray>("posts");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("published");
    QTest::addColumn<QStringList>("drafts");

    // With no remote posts, only the local draft is stored and the published list shows its
    // placeholder entry.
    QTest::newRow("no posts") << QByteArray("[]") << QStringList { "本地草稿" }
                              << QStringList { "暂无已发布文章" }
                              << QStringList { "本地草稿 (2024-03-05)" };
    // A published post and a draft from the site go to separate lists, and the drafts list shows
    // the remote draft ahead of the older local one.
    QTest::newRow("a published post and a draft")
        << "[" + postReply(11, "远程文章") + "," + postReply(12, "远程草稿", "draft") + "]"
        << QStringList { "本地草稿", "远程文章", "远程草稿" }
        << QStringList { "远程文章 (2024-05-06)" }
        << QStringList { "远程草稿 (2024-05-06)", "本地草稿 (2024-03-05)" };
}

void TestMainWindowRemote::fetch_storesPostsAndTermsByName()
{
    QFETCH(QByteArray, posts);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, published);
    QFETCH(QStringList, drafts);
    // A local draft that the fetch must leave in place next to the fetched posts.
    QVERIFY(storePost("本地草稿") > 0);
    // A stored category whose local id equals a fetched term's site id, and one of the same
    // name as a fetched term.
    Category local(-1, QStringLiteral("旧分类"));
    QVERIFY(DatabaseManager::instance()->saveCategory(firstSite, local));
    Category same(-1, QStringLiteral("新闻"));
    QVERIFY(DatabaseManager::instance()->saveCategory(firstSite, same));
    TestServer server;
    QVERIFY(server.listen());
    server.enqueueFor(postsPath(), TestServer::Response::json(200, posts));
    // The first category's site id is set to the local id of "旧分类", so matching by id instead of
    // by name would attach the wrong term.
    server.enqueueFor("/wp-json/wp/v2/categories",
        TestServer::Response::json(200,
            QStringLiteral(R"([{"id":%1,"name":"新闻"},{"id":77,"name":"科技"}])")
                .arg(local.getId())
                .toUtf8()));
    server.enqueueFor(
        "/wp-json/wp/v2/tags", TestServer::Response::json(200, R"([{"id":5,"name":"Qt"}])"));
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    LogCapture log;
    Quillmate window;
    window.show();

    trigger(window, "actionFetch");

    QTRY_COMPARE(boxes.seen().size(), 1);
    // The settings line in the log shows a marker for the password, not its value.
    QVERIFY(log.contains(
        QStringLiteral("API设置： \"%1\" \"editor\" 密码已设置").arg(server.baseUrl())));
    // titles includes the local draft, so the fetched count is one less: three titles give
    // fetchedBox(2), one gives fetchedBox(0).
    QCOMPARE(boxes.seen(), Boxes { fetchedBox(static_cast<int>(titles.size()) - 1) });
    // The three answers may come in any order; the terms are stored once both have come.
    QTRY_COMPARE(child<QComboBox>(window, "categoryCombo")->count(), 3);
    QTRY_COMPARE(lineEdit(window, "tagEdit")->completer()->model()->rowCount(), 1);

    // Four requests: posts, categories, tags and pages.
    QCOMPARE(server.requestCount(), 4);
    QStringList paths;
    for (const TestServer::Request &request : server.requests())
        paths << request.path;
    paths.sort();
    // Sorted first, because the three lists may be asked for in any order.
    QCOMPARE(paths,
        (QStringList { "/wp-json/wp/v2/categories", "/wp-json/wp/v2/pages", postsPath(),
            "/wp-json/wp/v2/tags" }));
    titles.sort();
    QCOMPARE(storedTitles(), titles);
    QCOMPARE(texts(child<QListView>(window, "postsListWidget")), published);
    QCOMPARE(texts(child<QListView>(window, "draftsListWidget")), drafts);

    // Stored by name: known names keep their local ids, new ones get ids of the store's own.
    QStringList categories;
    for (const Category &category : DatabaseManager::instance()->getAllCategories(firstSite))
        categories << QStringLiteral("%1=%2").arg(category.getName()).arg(category.getId());
    QVERIFY(categories.contains(QStringLiteral("旧分类=%1").arg(local.getId())));
    QVERIFY(categories.contains(QStringLiteral("新闻=%1").arg(same.getId())));
    // Three rows in all: "新闻" is matched by name rather than added again, and only "科技" is new.
    QCOMPARE(categories.size(), 3);
    QCOMPARE(DatabaseManager::instance()->getAllTags(firstSite).size(), 1);
    QCOMPARE(
        DatabaseManager::instance()->getAllTags(firstSite).at(0).getName(), QStringLiteral("Qt"));
    // Checks the whole log, not just the settings line, for the stored password.
    QVERIFY2(
        !log.lines().join('\n').contains(QStringLiteral("secret")), "the password reached the log");
}

void TestMainWindowRemote::fetch_asksForPostsOnceTheTermsAreIn_data()
{
    QTest::addColumn<int>("categoriesStatus");
    QTest::addColumn<QStringList>("categories"); // of the fetched post

    // 31 is the site's id of "新闻"; 1 is only a local id, of a term the site never named: it
    // is left out, never stored under a made-up name.
    QTest::newRow("both lists arrive") << 200 << QStringList { "新闻" };
    QTest::newRow("categories fail, the posts still come") << 500 << QStringList();
}

// Runs with the categories answer either whole or failed, and checks how the fetched post's terms
// and the stored remote ids come out in each case.
void TestMainWindowRemote::fetch_asksForPostsOnceTheTermsAreIn()
{
    QFETCH(int, categoriesStatus);
    QFETCH(QStringList, categories);

    // Once the site's category 99; the site's list no longer has it.
    Category localOnly(-1, QStringLiteral("本地分类"));
    QVERIFY(DatabaseManager::instance()->saveCategory(firstSite, localOnly));
    // A fresh store gives the first category id 1, the same number as the post's second category
    // id below, which must not be matched to it.
    QCOMPARE(localOnly.getId(), 1);
    // The category's remote id is set to 99 so the test can see whether a full category list
    // clears it.
    QVERIFY(DatabaseManager::instance()->setCategoryRemoteId(localOnly.getId(), 99));
    TestServer server;
    QVERIFY(server.listen());
    // Queued by path; the status decides whether the list is usable, while the body stays the
    // same.
    server.enqueueFor("/wp-json/wp/v2/categories",
        TestServer::Response::json(categoriesStatus, R"([{"id":31,"name":"新闻"}])"));
    server.enqueueFor(
        "/wp-json/wp/v2/tags", TestServer::Response::json(200, R"([{"id":25,"name":"Qt"}])"));
    QJsonObject post = QJsonDocument::fromJson(postReply(10, "远程")).object();
    // 31 is a term the site lists; 1 is not in the site's list at all.
    post.insert("categories", QJsonArray { 31, 1 });
    post.insert("tags", QJsonArray { 25 });
    server.enqueueFor(postsPath(),
        TestServer::Response::json(
            200, "[" + QJsonDocument(post).toJson(QJsonDocument::Compact) + "]"));
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();

    trigger(window, "actionFetch");

    // One fetch, one box: a failed list is told in the result's box.
    QTRY_COMPARE(boxes.seen().size(), 1);
    // With both lists in, the box is the plain success box.
    if (categoriesStatus == 200) {
        QCOMPARE(boxes.seen().constLast(), fetchedBox(1));
    } else {
        // With the categories failed, the box keeps the success title but has a warning icon and
        // names the failed request after the count.
        const Box &box = boxes.seen().constLast();
        QCOMPARE(box.title, QStringLiteral("获取成功"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY2(box.text.startsWith(QStringLiteral(
                     "成功获取并保存了 1 篇文章。\n\n以下请求失败：\n网络错误 [500]: ")),
            qPrintable(box.text));
        // The failed list's own report, and nothing about the body it consumed.
        QVERIFY2(!box.text.contains(QStringLiteral("无效的响应格式")), qPrintable(box.text));
    }
    QCOMPARE(server.requestCount(), 4);
    // The posts request comes third, after both term lists, and the pages request last.
    QCOMPARE(server.requests().at(2).path, postsPath());
    QCOMPARE(server.requests().at(3).path, QStringLiteral("/wp-json/wp/v2/pages"));

    // The post is found through its site id, 10, because its local id is not known to the test.
    const int id = DatabaseManager::instance()->findPostIdByRemoteId(firstSite, 10);
    QVERIFY(id > 0);
    // With the list in, 31 reads back as "新闻" and the unknown id 1 is dropped; with the list
    // failed, 31 is not known either, so no category remains.
    QCOMPARE(storedPost(id).getCategories(), categories);
    QCOMPARE(storedPost(id).getTags(), QStringList { "Qt" });
    // The tags list arrived in both rows, so the tag keeps its site id.
    QCOMPARE(remoteIdOf("tags", "Qt"), 25);
    // Only a whole list tells which ids are gone.
    QCOMPARE(remoteIdOf("categories", "本地分类"), categoriesStatus == 200 ? 0 : 99);
    if (categoriesStatus == 200)
        QCOMPARE(remoteIdOf("categories", "新闻"), 31);
}

void TestMainWindowRemote::fetch_showsPageProgressInTheStatusBar_data()
{
    QTest::addColumn<int>("lastPageStatus");
    QTest::addColumn<QString>("boxTitle"); // the success box, or one with the page's errors

    QTest::newRow("last page arrives") << 200 << QStringLiteral("获取成功");
    QTest::newRow("last page fails") << 500 << QStringLiteral("获取失败");
}

// The fetch pages through posts; holding the last page shows the progress text while it is
// pending, and releasing it shows how the fetch ends.
void TestMainWindowRemote::fetch_showsPageProgressInTheStatusBar()
{
    QFETCH(int, lastPageStatus);
    QFETCH(QString, boxTitle);

    TestServer server;
    QVERIFY(server.listen());
    TestServer::Response first
        = TestServer::Response::json(200, "[" + postReply(11, "第一页") + "]");
    // The header tells the client there are two pages, so it asks for page 2 after this one.
    first.headers.append(TestServer::Header("X-WP-TotalPages", "2"));
    server.enqueueFor(postsPath(), first);
    server.enqueueFor(postsPath(),
        TestServer::Response::held(lastPageStatus,
            lastPageStatus == 200 ? "[" + postReply(12, "第二页") + "]" : QByteArray("{}")));
    server.enqueueFor("/wp-json/wp/v2/categories", TestServer::Response::json(200, "[]"));
    server.enqueueFor("/wp-json/wp/v2/tags", TestServer::Response::json(200, "[]"));
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();

    trigger(window, "actionFetch");

    // Once the held request has reached the server, page 2 is under way and the status bar names
    // it.
    QTRY_COMPARE(server.heldCount(), 1);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("正在获取文章：第 2/2 页"));
    // No box yet: the fetch has not finished while a page is still pending.
    QVERIFY(boxes.seen().isEmpty());

    server.releaseHeld();
    QTRY_COMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().constFirst().title, boxTitle);
    // The progress text is cleared once the fetch ends, whether it worked or failed.
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    if (lastPageStatus == 200)
        QCOMPARE(boxes.seen(), Boxes { fetchedBox(2) });
}

void TestMainWindowRemote::fetch_twice_keepsOneCopyPerRemotePost()
{
    QVERIFY(storePost("本地草稿") > 0);
    TestServer server;
    QVERIFY(server.listen());
    // Two rounds are queued up front; each fetch takes the next answer on each path.
    for (int round = 0; round < 2; ++round)
        enqueueFetch(server, { postReply(11, "远程文章"), postReply(12, "远程草稿", "draft") });
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();

    trigger(window, "actionFetch");
    QTRY_COMPARE(boxes.seen(), Boxes { fetchedBox(2) });
    // Waiting for all four requests, pages included, means the first fetch is over before the
    // second begins.
    QTRY_COMPARE(server.requestCount(), 4);
    trigger(window, "actionFetch");

    // The second fetch updated both posts rather than adding them again.
    QTRY_COMPARE(boxes.seen(), (Boxes { fetchedBox(2), fetchedBox(2) }));
    // Four requests per fetch, so eight in all.
    QTRY_COMPARE(server.requestCount(), 8);
    // Still three rows: the second fetch matched both remote ids and updated those rows.
    QCOMPARE(storedTitles(), (QStringList { "本地草稿", "远程文章", "远程草稿" }));
    QCOMPARE(texts(child<QListView>(window, "postsListWidget")),
        QStringList { "远程文章 (2024-05-06)" });
    QCOMPARE(texts(child<QListView>(window, "draftsListWidget")),
        (QStringList { "远程草稿 (2024-05-06)", "本地草稿 (2024-03-05)" }));
}

void TestMainWindowRemote::fetch_updatesTheSyncedCopy_keepingItsIdAuthorAndImage()
{
    const QString image = QStringLiteral("https://img.example.org/c.png");
    // Already synced as remote post 11 and carrying an image the site does not return.
    const int id = storePost("旧标题", PostStatus::Published, 11, image);
    TestServer server;
    QVERIFY(server.listen());
    enqueueFetch(server, { postReply(11, "站点上改过的标题") });
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    // The post is open and unchanged, so the test can also check whether the editor refreshes.
    QVERIFY(openPost(window, id));

    trigger(window, "actionFetch");

    QTRY_COMPARE(boxes.seen(), Boxes { fetchedBox(1) });
    const Post row = storedPost(id);
    QCOMPARE(row.getTitle(), QStringLiteral("站点上改过的标题"));
    QCOMPARE(row.getContent(), QStringLiteral("服务器正文"));
    // Same remote id and, through id, the same local row: the fetch updated it rather than adding
    // a second row.
    QCOMPARE(row.getRemoteId(), 11);
    // The site sends its author as a number and no image address: the local ones stay.
    QCOMPARE(row.getAuthor(), authorName);
    QCOMPARE(row.getFeaturedImageUrl(), image);
    QCOMPARE(storedTitles(), QStringList { "站点上改过的标题" });
    // The editor held the post unchanged, so it shows the site's version now.
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("站点上改过的标题"));
    QCOMPARE(lineEdit(window, "featuredImageUrlEdit")->text(), image);
    // The pages request may come after the box, so the count is awaited.
    QTRY_COMPARE(server.requestCount(), 4);
}

void TestMainWindowRemote::fetch_keepsUnsentLocalChanges_untilTheyAreSynced()
{
    // A synced post, about to get a local edit that the site has not seen yet.
    const int id = storePost("旧标题", PostStatus::Published, 11);
    TestServer server;
    QVERIFY(server.listen());
    enqueueFetch(server, { postReply(11, "站点标题"), postReply(12, "另一篇") });
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));
    lineEdit(window, "titleEdit")->setText(QStringLiteral("本地新标题"));
    // A save with no sync after it leaves the row with changes not yet sent.
    click(window, "saveButton");
    QCOMPARE(boxes.seen(), Boxes { savedBox });
    QVERIFY(DatabaseManager::instance()->hasUnsentChanges(id));

    trigger(window, "actionFetch");

    // Post 12 is stored; post 11 is kept in its local version, giving fetchedKeepingBox(1, 1).
    QTRY_COMPARE(boxes.seen(), (Boxes { savedBox, fetchedKeepingBox(1, 1) }));
    QTRY_COMPARE(server.requestCount(), 4);
    QCOMPARE(storedPost(id).getTitle(), QStringLiteral("本地新标题"));
    // The body stays local too: the whole row is kept, not just the edited title.
    QCOMPARE(storedPost(id).getContent(), QStringLiteral("正文 of 旧标题"));
    QCOMPARE(storedTitles(), (QStringList { "另一篇", "本地新标题" }));
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("本地新标题"));
    QVERIFY(DatabaseManager::instance()->hasUnsentChanges(id));

    // Once the site has the change, the next fetch brings the site's version again.
    server.enqueueFor(
        postsPath() + "/11", TestServer::Response::json(200, postReply(11, "本地新标题")));
    trigger(window, "actionSync");
    QTRY_COMPARE(boxes.seen(), (Boxes { savedBox, fetchedKeepingBox(1, 1), updatedBox(11) }));
    // Index 4 because the fetch's four requests came first.
    QCOMPARE(server.requests().at(4).method, QByteArray("PUT"));
    // A successful update clears the unsent mark, so the next fetch may overwrite the row again.
    QVERIFY(!DatabaseManager::instance()->hasUnsentChanges(id));

    enqueueFetch(server, { postReply(11, "站点再改的标题"), postReply(12, "另一篇") });
    trigger(window, "actionFetch");
    QTRY_COMPARE(
        boxes.seen(), (Boxes { savedBox, fetchedKeepingBox(1, 1), updatedBox(11), fetchedBox(2) }));
    // 4 from the first fetch, 1 PUT, 4 from the second fetch: 9.
    QTRY_COMPARE(server.requestCount(), 9);
    QCOMPARE(storedPost(id).getTitle(), QStringLiteral("站点再改的标题"));
    QCOMPARE(storedTitles(), (QStringList { "另一篇", "站点再改的标题" }));
    // The editor held the post with nothing unsaved, so it shows the site's new title.
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("站点再改的标题"));
}

void TestMainWindowRemote::fetch_itemsWithoutValidId_areCountedInTheBox()
{
    TestServer server;
    QVERIFY(server.listen());
    // One valid post, one with no id at all, and one whose id is negative.
    enqueueFetch(server,
        { postReply(11, "远程文章"), R"({"title":{"rendered":"没有ID"}})", R"({"id":-2})" });
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();

    trigger(window, "actionFetch");

    // One stored and two skipped; both invalid items are counted together in one line.
    QTRY_COMPARE(boxes.seen(),
        Boxes { MessageBoxHelper::information(QStringLiteral("获取成功"),
            QStringLiteral(
                "成功获取并保存了 1 篇文章。\n站点返回的 2 项内容没有有效的ID，已跳过。")) });
    QCOMPARE(storedTitles(), QStringList { "远程文章" });
}

void TestMainWindowRemote::fetch_cancelledFromTheStatusBar_showsNoBoxAndStoresNothing()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueueFor("/wp-json/wp/v2/categories", TestServer::Response::json(200, "[]"));
    server.enqueueFor("/wp-json/wp/v2/tags", TestServer::Response::json(200, "[]"));
    // The posts answer is held so that the fetch is still running when cancel is pressed.
    server.enqueueFor(
        postsPath(), TestServer::Response::held(200, "[" + postReply(11, "远程文章") + "]"));
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    auto *cancel = window.findChild<QPushButton *>(QStringLiteral("cancelFetchButton"));
    QVERIFY(cancel);
    // The cancel button shows only while a fetch runs.
    QVERIFY(!cancel->isVisible());

    trigger(window, "actionFetch");
    // It appears as soon as the fetch starts, before any answer.
    QVERIFY(cancel->isVisible());
    // The posts request has reached the server, so the term lists were already asked for.
    QTRY_COMPARE(server.heldCount(), 1);
    cancel->click();

    QTRY_VERIFY(!cancel->isVisible());
    // The status bar reports the cancellation instead of showing a box.
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("已取消获取"));
    // The held answer reaches the window after the cancel and must be ignored.
    server.releaseHeld();
    // A request of the window's own afterwards comes after anything the fetch could still do.
    trigger(window, "actionFetch");
    // The second fetch finds no queued answers left, so the only recorded box is its failure; the
    // cancelled fetch added none and stored no post.
    QTRY_COMPARE(server.requestCount(), 6);
    QTRY_COMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().constFirst().title, QStringLiteral("获取失败"));
    QCOMPARE(storedTitles(), QStringList());
}

void TestMainWindowRemote::fetch_whileAnotherProgramHoldsTheWriteLock_saysNothingWasStored()
{
    TestServer server;
    QVERIFY(server.listen());
    enqueueFetch(server, { postReply(11, "远程文章") });
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    // Another program writing to the same file holds its write lock throughout.
    {
        // A named second connection, so the application's default connection is left untouched.
        QSqlDatabase other
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(storeFile());
        // The busy timeout applies only to this connection; it does not change how long the
        // window's own connection waits.
        other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QVERIFY(other.open());
        QSqlQuery lock(other);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, so the window's saves meet a locked
        // database for as long as this transaction stays open.
        QVERIFY2(lock.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(lock.lastError().text()));

        trigger(window, "actionFetch");
        // Allows a long wait, because the window's attempts to write may wait on the lock before
        // giving up.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), 1, 30000);

        // Released only after the box is in, so the lock covered the whole save.
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        lock.finish();
        other.close();
    }
    // Removed after the QSqlDatabase handle has left its scope; Qt warns when a connection is
    // removed while a handle to it is still alive.
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    const Box box = boxes.seen().constFirst();
    // The fetch itself worked, so the failure is reported as a save, with the count of posts
    // fetched.
    QCOMPARE(box.title, QStringLiteral("保存失败"));
    QVERIFY2(
        box.text.startsWith(QStringLiteral("发生错误: 获取了 1 篇文章，但无法保存到本机数据库：")),
        qPrintable(box.text));
    QCOMPARE(storedTitles(), QStringList());
}

void TestMainWindowRemote::fetch_unreachableServer_showsOneBoxWithEveryError()
{
    // A port that was just free: nothing listens there.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    // Closing right away leaves a port that refuses connections, without waiting for a timeout.
    closed.close();
    QVERIFY(saveSettings(settingsFor(url)));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();

    trigger(window, "actionFetch");

    // The box comes once the posts, asked for after both term lists, have failed too: it is
    // the fetch's last word.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), 1, 20000);
    const Box box = boxes.seen().constFirst();
    QCOMPARE(box.title, QStringLiteral("获取失败"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.textFormat, Qt::PlainText);
    QVERIFY(box.text.startsWith(QStringLiteral("发生错误: ")));
    // Each request names the refused connection once, and holds no parse error; the three
    // requests in any order.
    QStringList shown = box.text.mid(QStringLiteral("发生错误: ").size()).split("\n\n");
    const QString refused = QStringLiteral("网络错误 [0]: Connection refused\nURL: %1%2");
    // The posts URL is asked for with its full query: page size, edit context, every status and
    // embedded authors.
    QStringList expected { refused.arg(url,
                               "/wp-json/wp/v2/"
                               "posts?per_page=100&page=1&context=edit&status=publish,future,draft,"
                               "pending,private&orderby=id&_embed=author"),
        refused.arg(url, "/wp-json/wp/v2/categories?per_page=100"),
        refused.arg(url, "/wp-json/wp/v2/tags?per_page=100") };
    // Both lists are sorted because the requests may fail in any order.
    shown.sort();
    expected.sort();
    QCOMPARE(shown, expected);
    // Nothing was fetched, so nothing was stored.
    QCOMPARE(storedTitles(), QStringList());
}

void TestMainWindowRemote::apiError_withMarkupFromTheSite_isShownAsWritten()
{
    TestServer server;
    QVERIFY(server.listen());
    // HTML with a link, to show the text is shown as plain text instead of being rendered.
    const QByteArray page = "<html><body><h1>Bad Gateway</h1><a href=\"x\">here</a></body></html>";
    // enqueue rather than enqueueFor: the next request gets this answer whatever its path.
    server.enqueue(TestServer::Response::text(502, "text/html", page));
    // No remote id, so the sync is a create, which the box's last line names.
    const int id = storePost("同步我");
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));

    trigger(window, "actionSync");

    // One box for the failed sync: the transfer's detail, then the sync's own words.
    QTRY_COMPARE(boxes.seen().size(), 1);
    const Box detailed = boxes.seen().constFirst();
    QCOMPARE(detailed.title, QStringLiteral("同步失败"));
    QVERIFY2(detailed.text.startsWith(QStringLiteral("发生错误: 网络错误 [502]: ")),
        qPrintable(detailed.text));
    // The page is quoted verbatim after the response label, followed by the create failure with
    // its status.
    QVERIFY2(detailed.text.endsWith(QStringLiteral("响应内容: ") + QString::fromUtf8(page)
                 + QStringLiteral("\n\n创建文章失败，HTTP错误: 502")),
        qPrintable(detailed.text));
    // Every recorded box is plain text, so no markup from the site is interpreted.
    for (const Box &box : boxes.seen())
        QCOMPARE(box.textFormat, Qt::PlainText);
    // The failed create left the row without a remote id.
    QVERIFY(!storedPost(id).hasRemoteId());
}

// ---- Sync and publish ----

void TestMainWindowRemote::sync_refused_data()
{
    QTest::addColumn<bool>("postOpen");
    QTest::addColumn<bool>("settingsComplete");
    QTest::addColumn<Box>("box");

    // Settings complete but no post open: refused with its own warning.
    QTest::newRow("no current post") << false << true
                                     << MessageBoxHelper::warning(QStringLiteral("同步错误"),
                                            QStringLiteral("请先选择一篇文章进行同步。"));
    // A post open but the password empty (see the saveSettings call below): refused with the
    // settings warning.
    QTest::newRow("incomplete settings") << true << false << settingsMissing;
}

void TestMainWindowRemote::sync_refused()
{
    QFETCH(bool, postOpen);
    QFETCH(bool, settingsComplete);
    QFETCH(Box, box);
    TestServer server;
    QVERIFY(server.listen());
    const int id = storePost("同步我");
    QVERIFY(saveSettings(settingsFor(server.baseUrl(), "editor", settingsComplete ? "pw" : "")));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    if (postOpen)
        QVERIFY(openPost(window, id));

    trigger(window, "actionSync");

    // Compared without waiting: the refusal box comes inside the trigger call itself.
    QCOMPARE(boxes.seen(), Boxes { box });
    // Sent synchronously had it been sent at all: the client starts requests inside the call.
    QCoreApplication::processEvents();
    // No request reached the server in either row.
    QCOMPARE(server.requestCount(), 0);
}

void TestMainWindowRemote::sync_postWithoutRemoteId_createsPublishedCopy_andKeepsTheRemoteId()
{
    TestServer server;
    QVERIFY(server.listen());
    // The site's reply carries id 31 and a title that differs from the local one, so the test can
    // see which version is stored.
    server.enqueue(TestServer::Response::json(201, postReply(31, "服务器标题")));
    // Its draft box cleared: a post the user means to publish.
    const int id
        = storePost("本地标题", PostStatus::Published, -1, "https://img.example.org/a.png");
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    LogCapture log;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));

    trigger(window, "actionSync");

    QTRY_COMPARE(boxes.seen(), Boxes { createdBox(31) });
    QCOMPARE(server.requestCount(), 1);
    const TestServer::Request request = server.requests().at(0);
    // A POST to the collection: the post has no remote id yet.
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, postsPath());
    QCOMPARE(sentTitle(request), QStringLiteral("本地标题"));
    // The status sent follows the stored status, here Published.
    QCOMPARE(bodyOf(request).value("status").toString(), QStringLiteral("publish"));
    // The log names the local id of the post being created.
    QVERIFY(log.contains(QStringLiteral("创建远程文章: 本地ID= %1").arg(id)));

    // The row holds the site's version and the remote id; the reply carries neither the
    // author nor the featured image, which stay.
    const Post row = storedPost(id);
    // The row took the site's id and title from the reply.
    QCOMPARE(row.getRemoteId(), 31);
    QCOMPARE(row.getTitle(), QStringLiteral("服务器标题"));
    QCOMPARE(row.getStatus(), PostStatus::Published);
    QCOMPARE(row.getAuthor(), authorName);
    QCOMPARE(row.getFeaturedImageUrl(), QStringLiteral("https://img.example.org/a.png"));
    // Still one row: the reply updated the post rather than adding another.
    QCOMPARE(storedTitles(), QStringList { "服务器标题" });
    QCOMPARE(texts(child<QListView>(window, "postsListWidget")),
        QStringList { "服务器标题 (2024-05-06)" });

    // The post in the editor took the remote id: the next sync updates the site's copy.
    server.enqueue(TestServer::Response::json(200, postReply(31, "本地标题")));
    trigger(window, "actionSync");
    QTRY_COMPARE(boxes.seen(), (Boxes { createdBox(31), updatedBox(31) }));
    QCOMPARE(server.requests().at(1).method, QByteArray("PUT"));
    // The update goes to the post's own path, /31.
    QCOMPARE(server.requests().at(1).path, postsPath() + "/31");
}

void TestMainWindowRemote::sync_createsNewTermsOnTheSiteAndKeepsTheirIds()
{
    TestServer server;
    QVERIFY(server.listen());
    // "旅行" is known to the site under 8; "新分类" and "新标签" are only local so far.
    Category known(-1, QStringLiteral("旅行"));
    QVERIFY(DatabaseManager::instance()->saveCategory(firstSite, known));
    // Gives the category the site's id 8 before the sync.
    QVERIFY(DatabaseManager::instance()->setCategoryRemoteId(known.getId(), 8));
    Post local(-1, QStringLiteral("本地标题"), QStringLiteral("正文"), QString(),
        QDateTime(QDate(2024, 3, 5), QTime(9, 30)), authorName, PostStatus::Draft);
    // Listed in this order on purpose, to check the order of the ids that are sent.
    local.setCategories({ QStringLiteral("新分类"), QStringLiteral("旅行") });
    local.setTags({ QStringLiteral("新标签") });
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, local));
    // The site creates "新分类" and answers with its new id, 50.
    server.enqueueFor("/wp-json/wp/v2/categories",
        TestServer::Response::json(201, R"({"id":50,"name":"新分类"})"));
    // The site refuses the new tag as existing and names its id, 60, in the error data; the client
    // must take that id.
    server.enqueueFor("/wp-json/wp/v2/tags",
        TestServer::Response::json(400,
            R"({"code":"term_exists","message":"已存在","data":{"status":400,"term_id":60}})"));
    QJsonObject reply = QJsonDocument::fromJson(postReply(31, "本地标题")).object();
    // The reply names the post's terms by the site's ids only.
    reply.insert("categories", QJsonArray { 8, 50 });
    reply.insert("tags", QJsonArray { 60 });
    server.enqueueFor(postsPath(), TestServer::Response::json(201, QJsonDocument(reply).toJson()));
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, local.getId()));

    trigger(window, "actionSync");

    QTRY_COMPARE(boxes.seen(), Boxes { createdBox(31) });
    // The post itself is the last request, after the terms were created.
    const TestServer::Request sent = server.requests().constLast();
    QCOMPARE(sent.path, postsPath());
    // In the post's own order, the stored one.
    QCOMPARE(bodyOf(sent).value("categories").toArray(), (QJsonArray { 8, 50 }));
    QCOMPARE(bodyOf(sent).value("tags").toArray(), QJsonArray { 60 });
    // Both new terms now carry the site's ids, including the tag learned from the error answer.
    QCOMPARE(remoteIdOf("categories", "新分类"), 50);
    QCOMPARE(remoteIdOf("tags", "新标签"), 60);
    // The reply names its terms by the site's ids, which now read back as the same names.
    const Post row = storedPost(local.getId());
    // Read back from the reply's ids 8 and 50, the categories come out in that order rather than
    // in the order first given.
    QCOMPARE(row.getCategories(), (QStringList { "旅行", "新分类" }));
    QCOMPARE(row.getTags(), QStringList { "新标签" });
    // Still two categories: the reply's ids matched existing rows, so no extra row was added.
    QCOMPARE(DatabaseManager::instance()->getAllCategories(firstSite).size(), 2);
}

void TestMainWindowRemote::sync_postWithRemoteId_updatesThatPost_data()
{
    QTest::addColumn<PostStatus>("status");
    QTest::addColumn<QString>("sent"); // the status asked for, and the site's answer
    QTest::addColumn<Box>("box");

    // A published post is updated with status publish.
    QTest::newRow("published") << PostStatus::Published << "publish" << updatedBox(7);
    // Sending a draft the site already has as a new post would add a copy on every sync.
    QTest::newRow("draft") << PostStatus::Draft << "draft"
                           << MessageBoxHelper::information(QStringLiteral("更新成功"),
                                  QStringLiteral(
                                      "文章已成功更新到WordPress，站点上为草稿。\n远程ID: 7"));
}

void TestMainWindowRemote::sync_postWithRemoteId_updatesThatPost()
{
    QFETCH(PostStatus, status);
    QFETCH(QString, sent);
    QFETCH(Box, box);
    TestServer server;
    QVERIFY(server.listen());
    // The site's reply echoes the status that was asked for.
    server.enqueue(TestServer::Response::json(200, postReply(7, "服务器标题", sent)));
    // Remote id 7 means the sync must go to /7 instead of creating a post.
    const int id = storePost("本地标题", status, 7, "https://img.example.org/b.png");
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    LogCapture log;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));

    trigger(window, "actionSync");

    QTRY_COMPARE(boxes.seen(), Boxes { box });
    QCOMPARE(server.requestCount(), 1);
    const TestServer::Request request = server.requests().at(0);
    QCOMPARE(request.path, postsPath() + "/7");
    // The draft is sent as a draft, so the site's copy stays unpublished.
    QCOMPARE(bodyOf(request).value("status").toString(), sent);
    // The log names both the local and the remote id.
    QVERIFY(log.contains(QStringLiteral("更新远程文章: 本地ID= %1 远程ID= 7").arg(id)));
    const Post row = storedPost(id);
    QCOMPARE(row.getRemoteId(), 7);
    QCOMPARE(row.getTitle(), QStringLiteral("服务器标题"));
    // The status stays as stored locally for both rows.
    QCOMPARE(row.getStatus(), status);
    QCOMPARE(row.getAuthor(), authorName);
    QCOMPARE(row.getFeaturedImageUrl(), QStringLiteral("https://img.example.org/b.png"));
    QCOMPARE(storedTitles(), QStringList { "服务器标题" });
}

void TestMainWindowRemote::sync_sendsTheStoredPostNotTheTyping()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(201, postReply(5, "已保存的标题")));
    const int id = storePost("已保存的标题");
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));
    // Typing not yet saved: the sync must send the stored row, not this text.
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral(" (draft 2)"));

    trigger(window, "actionSync");

    QTRY_COMPARE(boxes.seen(), Boxes { createdBox(5) });
    // The sent title is the stored one.
    QCOMPARE(sentTitle(server.requests().at(0)), QStringLiteral("已保存的标题"));
    // The typing is still there for the user to save.
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("已保存的标题 (draft 2)"));
}

void TestMainWindowRemote::sync_answerAfterAnotherPostWasOpened_goesToItsOwnPost()
{
    TestServer server;
    QVERIFY(server.listen());
    // Held so the answer can be released after the editor has moved on.
    server.enqueue(TestServer::Response::held(201, postReply(40, "甲的服务器版本")));
    const int first = storePost("甲");
    const int second = storePost("乙");
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, first));
    trigger(window, "actionSync");
    // The request has reached the server before the editor switches posts.
    QTRY_COMPARE(server.requestCount(), 1);

    QVERIFY(openPost(window, second));
    // The answer arrives while the second post is in the editor.
    server.releaseHeld();

    QTRY_COMPARE(boxes.seen(), Boxes { createdBox(40) });
    // The answer reached the row it was sent for, not the post now on screen.
    QCOMPARE(storedPost(first).getRemoteId(), 40);
    QCOMPARE(storedPost(first).getTitle(), QStringLiteral("甲的服务器版本"));
    QCOMPARE(storedPost(second).getRemoteId(), -1);
    QCOMPARE(storedPost(second).getTitle(), QStringLiteral("乙"));
    // The editor still shows the second post as it was.
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("乙"));

    // The post in the editor did not take the other post's remote id: it is created anew.
    server.enqueue(TestServer::Response::json(201, postReply(41, "乙")));
    trigger(window, "actionSync");
    QTRY_COMPARE(boxes.seen(), (Boxes { createdBox(40), createdBox(41) }));
    // A POST to the collection, not a PUT, because the second post has no remote id.
    QCOMPARE(server.requests().at(1).path, postsPath());
    QCOMPARE(storedPost(second).getRemoteId(), 41);
}

void TestMainWindowRemote::sync_postNeverStored_itsNextSaveUpdatesTheSameRow()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(201, postReply(60, "服务器上的版本")));
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    // A new post never saved: the sync must store it first to have a row for the answer.
    trigger(window, "actionNew");
    lineEdit(window, "titleEdit")->setText(QStringLiteral("还没保存过"));

    // Sync straight from the unsaved editor.
    trigger(window, "actionSync");

    QTRY_COMPARE(boxes.seen(), Boxes { createdBox(60) });
    QCOMPARE(server.requests().at(0).path, postsPath());
    const QList<Post> rows = DatabaseManager::instance()->getAllPosts(firstSite, false);
    // Exactly one row, created by the sync and holding the site's id.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(storedPost(rows.at(0).getId()).getRemoteId(), 60);
    // The author comes from the display name, as for any new post.
    QCOMPARE(rows.at(0).getAuthor(), authorName);

    // Saving the post in the editor updates that row instead of adding another.
    click(window, "saveButton");
    // The save box comes at once, with no network involved.
    QCOMPARE(boxes.seen(), (Boxes { createdBox(60), savedBox }));
    const Post row = storedPost(rows.at(0).getId());
    // The save wrote the typed title into the same row, which keeps remote id 60.
    QCOMPARE(storedTitles(), QStringList { "还没保存过" });
    QCOMPARE(row.getRemoteId(), 60);
}

void TestMainWindowRemote::publish_emptyTitle_stopsBeforeSending()
{
    TestServer server;
    QVERIFY(server.listen());
    const int id = storePost("有标题");
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));
    // Whitespace only: it counts as an empty title.
    lineEdit(window, "titleEdit")->setText(QStringLiteral("   "));

    // The publish button, which checks the title before saving or sending.
    click(window, "publishButton");

    QCOMPARE(boxes.seen(),
        Boxes { MessageBoxHelper::warning(
            QStringLiteral("标题为空"), QStringLiteral("请输入文章标题后再保存。")) });
    QCoreApplication::processEvents();
    // Nothing was sent.
    QCOMPARE(server.requestCount(), 0);
    // Nothing was saved either, so the post is still a draft.
    QCOMPARE(storedPost(id).getStatus(), PostStatus::Draft);
}

void TestMainWindowRemote::publish_savesMarksPublishedAndSends()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(201, postReply(50, "新标题")));
    const int id = storePost("草稿标题");
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));
    // A change typed but not yet saved: publish saves it first.
    lineEdit(window, "titleEdit")->setText(QStringLiteral("新标题"));

    trigger(window, "actionPublish");

    // Saved and published before the answer comes.
    QCOMPARE(boxes.seen(), Boxes { savedBox });
    QCOMPARE(storedPost(id).getStatus(), PostStatus::Published);
    QCOMPARE(storedPost(id).getTitle(), QStringLiteral("新标题"));
    // The date in the list is the stored post's, not the site's, because the answer has not
    // arrived yet.
    QCOMPARE(
        texts(child<QListView>(window, "postsListWidget")), QStringList { "新标题 (2024-03-05)" });
    // The drafts list now shows its placeholder entry.
    QCOMPARE(texts(child<QListView>(window, "draftsListWidget")), QStringList { "暂无草稿" });
    // The draft box shows the post published: a later save and sync keep it so.
    QVERIFY(!child<QCheckBox>(window, "isDraftCheckBox")->isChecked());

    // The created box follows once the site answers.
    QTRY_COMPARE(boxes.seen(), (Boxes { savedBox, createdBox(50) }));
    QCOMPARE(sentTitle(server.requests().at(0)), QStringLiteral("新标题"));
    QCOMPARE(bodyOf(server.requests().at(0)).value("status").toString(), QStringLiteral("publish"));
    // The row took the site's id from the answer.
    QCOMPARE(storedPost(id).getRemoteId(), 50);
}

// ---- Delete ----

void TestMainWindowRemote::delete_postNeverStored_isRefused()
{
    TestServer server;
    QVERIFY(server.listen());
    // A stored post with a site copy that the refusal must leave alone.
    QVERIFY(storePost("留着", PostStatus::Published, 9) > 0);
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    // The editor now holds a post that was never stored.
    trigger(window, "actionNew");
    lineEdit(window, "titleEdit")->setText(QStringLiteral("新文章"));

    click(window, "deleteButton");

    // Refused at once, with no confirmation asked.
    QCOMPARE(boxes.seen(),
        Boxes { MessageBoxHelper::warning(
            QStringLiteral("删除错误"), QStringLiteral("请先选择一篇文章进行删除。")) });
    QCoreApplication::processEvents();
    QCOMPARE(server.requestCount(), 0);
    QCOMPARE(storedTitles(), QStringList { "留着" });
    // The typing in the editor stays as it was.
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("新文章"));
}

void TestMainWindowRemote::delete_declinedOrHereOnly_leavesTheSiteCopy_data()
{
    QTest::addColumn<int>("remoteId");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted"); // whether the post is gone from this computer

    // Discard is the button that deletes only the local copy.
    QTest::newRow("site copy, 仅删除本机副本") << 9 << int(QMessageBox::Discard) << true;
    QTest::newRow("site copy, 取消") << 9 << int(QMessageBox::Cancel) << false;
    // NoButton leaves no answer queued, so the box is closed as Esc would close it.
    QTest::newRow("site copy, Esc") << 9 << int(QMessageBox::NoButton) << false;
    // A post without a site copy gets the yes/no question; the answer No keeps it.
    QTest::newRow("only here, 否") << -1 << int(QMessageBox::No) << false;
}

void TestMainWindowRemote::delete_declinedOrHereOnly_leavesTheSiteCopy()
{
    QFETCH(int, remoteId);
    QFETCH(int, answer);
    QFETCH(bool, deleted);
    TestServer server;
    QVERIFY(server.listen());
    // remoteId 9 gives the post a site copy; -1 gives it none.
    const int id = storePost("留着", PostStatus::Published, remoteId);
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));
    // No queued answer: the box is closed as Esc closes it.
    if (answer != QMessageBox::NoButton)
        boxes.answer(QMessageBox::StandardButton(answer));

    click(window, "deleteButton");

    const Box asked
        = remoteId > 0 ? confirmDeleteWithSite(QUrl(server.baseUrl()).authority()) : confirmDelete;
    QCOMPARE(boxes.seen(), deleted ? (Boxes { asked, deletedBox }) : Boxes { asked });
    if (remoteId > 0) {
        // The three buttons in the order the question shows them.
        QCOMPARE(
            boxes.seen().constFirst().buttons, (QStringList { "仅删除本机副本", "删除", "取消" }));
    }
    QCOMPARE(storedTitles(), deleted ? QStringList() : QStringList { "留着" });
    QCOMPARE(lineEdit(window, "titleEdit")->text(), deleted ? QString() : QStringLiteral("留着"));
    QCoreApplication::processEvents();
    // No request in any row, not even when the local copy was deleted.
    QCOMPARE(server.requestCount(), 0);
}

void TestMainWindowRemote::delete_withoutRemoteId_deletesLocallyOnly()
{
    TestServer server;
    QVERIFY(server.listen());
    const int id = storePost("只在本地");
    // A second post that must survive the delete.
    QVERIFY(storePost("另一篇") > 0);
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    // The Yes answer is queued before the window is built, so it is there when the question opens.
    boxes.answer(QMessageBox::Yes);
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));

    trigger(window, "actionDelete");

    // Both boxes come inside the trigger, since there is no site copy to ask about.
    QCOMPARE(boxes.seen(), (Boxes { confirmDelete, deletedBox }));
    QCOMPARE(storedTitles(), QStringList { "另一篇" });
    QCOMPARE(
        texts(child<QListView>(window, "draftsListWidget")), QStringList { "另一篇 (2024-03-05)" });
    // The editor is emptied once its post is gone.
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QString());
    QCoreApplication::processEvents();
    QCOMPARE(server.requestCount(), 0);
}

void TestMainWindowRemote::delete_withRemoteId_confirmationSaysSoAgain()
{
    TestServer server;
    QVERIFY(server.listen());
    // WordPress answers a post moved to its trash with the post.
    server.enqueue(TestServer::Response::json(200, postReply(9, "两边都删", "trash")));
    const int id = storePost("两边都删", PostStatus::Published, 9);
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    boxes.answer(QMessageBox::Yes);
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));

    trigger(window, "actionDelete");

    // Checked before any wait: the local row is gone before the site has answered.
    QCOMPARE(storedTitles(), QStringList());
    const Box asked = confirmDeleteWithSite(QUrl(server.baseUrl()).authority());
    // The question, then deletedBox twice; the list is awaited because its end depends on the
    // site's answer.
    QTRY_COMPARE(boxes.seen(), (Boxes { asked, deletedBox, deletedBox }));
    QCOMPARE(server.requestCount(), 1);
    // A DELETE to the post's own path.
    QCOMPARE(server.requests().at(0).method, QByteArray("DELETE"));
    QCOMPARE(server.requests().at(0).path, postsPath() + "/9");
    // Into the site's trash, not gone for good.
    QVERIFY(!server.requests().at(0).query.hasQueryItem(QStringLiteral("force")));
}

void TestMainWindowRemote::delete_confirmationAfterAnotherPostWasOpened_keepsTheEditor()
{
    TestServer server;
    QVERIFY(server.listen());
    // Held so the editor can change before the site answers.
    server.enqueue(TestServer::Response::held(200, R"({"deleted":true,"previous":{"id":9}})"));
    const int gone = storePost("删掉", PostStatus::Published, 9);
    // A local draft, opened while the delete is under way.
    const int kept = storePost("正在写", PostStatus::Draft, -1);
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    boxes.answer(QMessageBox::Yes);
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, gone));
    trigger(window, "actionDelete");
    // The DELETE has reached the server before the editor changes.
    QTRY_COMPARE(server.requestCount(), 1);

    QVERIFY(openPost(window, kept));
    // Unsaved typing that the late answer must not touch.
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral(", not saved yet"));
    server.releaseHeld();

    QTRY_COMPARE(boxes.seen(),
        (Boxes {
            confirmDeleteWithSite(QUrl(server.baseUrl()).authority()), deletedBox, deletedBox }));
    // The editor keeps the other post and its typing after the answer.
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("正在写, not saved yet"));
    // Only the deleted post is gone from the store.
    QCOMPARE(storedTitles(), QStringList { "正在写" });
}

// ---- Settings and About ----

void TestMainWindowRemote::settings_fromTheWindow_data()
{
    QTest::addColumn<bool>("accept");

    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void TestMainWindowRemote::settings_fromTheWindow()
{
    QFETCH(bool, accept);
    // Distinct stored values, so the test can check the dialog shows them.
    QVERIFY(saveSettings(settingsFor("https://stored.example.org", "stored-user", "stored-pw")));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    Connection shown;
    // Starts as Normal, so reading Password afterwards shows the dialog set it.
    QLineEdit::EchoMode passwordEcho = QLineEdit::Normal;
    boxes.handleDialog([&](QDialog *dialog) {
        auto field = [dialog](const char *name) {
            return dialog->findChild<QLineEdit *>(QLatin1String(name));
        };
        // Captures what the dialog showed before anything is typed.
        shown = settingsFor(
            field("urlEdit")->text(), field("usernameEdit")->text(), field("passwordEdit")->text());
        shown.displayName = field("displayNameEdit")->text();
        passwordEcho = field("passwordEdit")->echoMode();
        // A new address and name are typed; whether they stick depends on the button pressed.
        field("urlEdit")->setText(QStringLiteral("https://typed.example.org"));
        field("displayNameEdit")->setText(QStringLiteral("新的显示名称"));
        dialog->findChild<QDialogButtonBox *>()
            ->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
            ->click();
    });

    trigger(window, "actionSettings");

    Boxes expected { dialogBox(settingsTitle) };
    if (accept)
        expected << settingsSaved;
    QCOMPARE(boxes.seen(), expected);
    // The dialog opened with the stored connection and display name.
    QCOMPARE(shown.url, QStringLiteral("https://stored.example.org"));
    QCOMPARE(shown.username, QStringLiteral("stored-user"));
    QCOMPARE(shown.password, QStringLiteral("stored-pw"));
    QCOMPARE(shown.displayName, authorName);
    // The password field masks what it shows.
    QCOMPARE(passwordEcho, QLineEdit::Password);

    // The address changes only when OK is pressed.
    QCOMPARE(DatabaseManager::instance()->site(1)->getAddress(),
        accept ? QStringLiteral("https://typed.example.org") : "https://stored.example.org");
    // The stored password was the old address's: it does not go with the new one.
    QCOMPARE(
        SitePasswords::shared()->password(1), accept ? QString() : QStringLiteral("stored-pw"));
    // The empty editor's author is the display name it filled in: it follows the new one.
    QCOMPARE(lineEdit(window, "authorEdit")->text(),
        accept ? QStringLiteral("新的显示名称") : authorName);
}

void TestMainWindowRemote::settings_newDisplayName_reachesOnlyTheEditorsOwnDefault_data()
{
    QTest::addColumn<QString>("editor"); // what the editor holds when the dialog opens
    QTest::addColumn<QString>("typedAuthor"); // typed into the author field first, if anything
    QTest::addColumn<QString>("author"); // the author field once the dialog is accepted

    const QString renamed = QStringLiteral("新的显示名称");
    const QString typed = QStringLiteral("自己写的作者");
    QTest::newRow("empty editor") << "empty" << QString() << renamed;
    QTest::newRow("empty editor, author typed") << "empty" << typed << typed;
    QTest::newRow("new post") << "new" << QString() << renamed;
    QTest::newRow("new post, author typed") << "new" << typed << typed;
    // Its author is the old display name, as the program's default is: it stays all the same.
    QTest::newRow("stored post") << "stored" << QString() << authorName;
    QTest::newRow("stored post, author typed") << "stored" << typed << typed;
}

void TestMainWindowRemote::settings_newDisplayName_reachesOnlyTheEditorsOwnDefault()
{
    QFETCH(QString, editor);
    QFETCH(QString, typedAuthor);
    QFETCH(QString, author);
    // The stored display name is the same as the author of the stored post.
    QVERIFY(saveSettings(settingsFor("https://stored.example.org")));
    const int id = storePost(QStringLiteral("已保存的文章"));
    QVERIFY(id > 0);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    // Puts the editor in one of three states: empty, a new post, or a stored post.
    if (editor == QLatin1String("new"))
        trigger(window, "actionNew");
    else if (editor == QLatin1String("stored"))
        QVERIFY(openPost(window, id));
    // An author typed before the dialog opens must survive the rename.
    if (!typedAuthor.isEmpty())
        lineEdit(window, "authorEdit")->setText(typedAuthor);
    // The handler changes only the display name and presses OK.
    boxes.handleDialog([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("displayNameEdit"))
            ->setText(QStringLiteral("新的显示名称"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });

    trigger(window, "actionSettings");

    QCOMPARE(boxes.seen(), (Boxes { dialogBox(settingsTitle), settingsSaved }));
    // Only an author the editor filled in itself follows the new name.
    QCOMPARE(lineEdit(window, "authorEdit")->text(), author);
    // The stored row's author is not rewritten by the rename.
    QCOMPARE(DatabaseManager::instance()->getPostById(id).getAuthor(), authorName);
    // Only what the user typed is a change of theirs to be asked about.
    boxes.clear();
    window.close();
    const Boxes asked { MessageBoxHelper::question(
        QStringLiteral("保存更改"), QStringLiteral("您有未保存的更改。是否保存？")) };
    // The question about unsaved changes comes only when the user typed an author.
    QCOMPARE(boxes.seen(), typedAuthor.isEmpty() ? Boxes() : asked);
}

void TestMainWindowRemote::settings_connectionTest_storesNothing()
{
    TestServer server;
    QVERIFY(server.listen());
    // The first request, the connection test, gets this answer.
    server.enqueue(TestServer::Response::json(200, R"({"id":1,"name":"editor"})"));
    // Any further request gets a posts list, so a stray fetch would store a post and storedTitles
    // would show it.
    server.setDefaultResponse(
        TestServer::Response::json(200, "[" + postReply(21, "站点上的文章") + "]"));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    const Box connected = MessageBoxHelper::information(QStringLiteral("连接成功"),
        QStringLiteral("WordPress API连接测试成功！\n\n请点击\"确定\"按钮保存这些设置。"));
    // Set inside the handler; checked after the dialog has closed.
    bool answered = false;
    boxes.handleDialog([&](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("urlEdit"))->setText(server.baseUrl());
        dialog->findChild<QLineEdit *>(QStringLiteral("usernameEdit"))->setText("editor");
        dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText("pw");
        dialog->findChild<QPushButton *>(QStringLiteral("testButton"))->click();
        // qWaitFor runs the event loop while the modal dialog is still open, so the test's answer
        // and its box can arrive.
        answered = QTest::qWaitFor([&] { return boxes.seen().contains(connected); }, 10000);
        // Rejected, so the connection typed in is not saved.
        dialog->reject();
    });

    trigger(window, "actionSettings");

    QVERIFY(answered);
    // The test is the dialog's own business: the window neither hears nor stores anything.
    QCOMPARE(boxes.seen(), (Boxes { dialogBox(settingsTitle), connected }));
    // No post was stored from the default answer.
    QCOMPARE(storedTitles(), QStringList());
    // Only the connection test reached the server.
    QCOMPARE(server.requestCount(), 1);
    // Only tried, not saved.
    QCOMPARE(DatabaseManager::instance()->site(1)->getAddress(), QString());
}

void TestMainWindowRemote::about_showsWhatTheProgramIs()
{
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();

    trigger(window, "actionAbout");

    // The About box comes inside the trigger call.
    QCOMPARE(boxes.seen().size(), 1);
    const Box about = boxes.seen().at(0);
    QCOMPARE(about.title, QStringLiteral("关于羽笺"));
    QCOMPARE(about.text,
        QStringLiteral(
            "羽笺 (Quillmate)\n\n"
            "一个写博客的桌面小工具：文章保存在本机的数据库中，可以离线撰写和修改；"
            "通过 WordPress REST API 获取、同步、发布和删除网站上的文章，并上传特色图片。"));
}

void TestMainWindowRemote::sync_twoPostsUnderWay_eachAnswerReachesItsOwnRow_data()
{
    QTest::addColumn<int>("firstAnswered");
    // A's answer is released first.
    QTest::newRow("A's answer first") << 0;
    // B's answer is released first.
    QTest::newRow("B's answer first") << 1;
}

void TestMainWindowRemote::sync_twoPostsUnderWay_eachAnswerReachesItsOwnRow()
{
    QFETCH(int, firstAnswered);
    TestServer server;
    QVERIFY(server.listen());
    // Two held answers on the same path, taken in order: the first goes to A's request, the second
    // to B's.
    server.enqueueFor(
        postsPath(), TestServer::Response::held(201, postReply(40, "甲的服务器版本")));
    server.enqueueFor(
        postsPath(), TestServer::Response::held(201, postReply(41, "乙的服务器版本")));
    const int a = storePost("甲");
    const int b = storePost("乙");
    QVERIFY(saveSettings(settingsFor(server.baseUrl())));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();

    QVERIFY(openPost(window, a));
    trigger(window, "actionSync");
    // A's request is held before the editor switches to B.
    QTRY_COMPARE(server.heldCount(), 1);
    QVERIFY(openPost(window, b));
    trigger(window, "actionSync");
    QTRY_COMPARE(server.heldCount(), 2);
    // The requests carry each post's own stored title, in the order they were sent.
    QCOMPARE(sentTitle(server.requests().at(0)), QStringLiteral("甲"));
    QCOMPARE(sentTitle(server.requests().at(1)), QStringLiteral("乙"));

    // Releases one held answer by its index, so either post can be answered first.
    server.releaseHeldAt(firstAnswered);
    // Exactly one box is in before the other answer is released.
    QTRY_COMPARE(boxes.seen().size(), 1);
    server.releaseHeld();
    // The created boxes follow the order the answers were released in.
    const Boxes answered = firstAnswered == 0 ? Boxes { createdBox(40), createdBox(41) }
                                              : Boxes { createdBox(41), createdBox(40) };
    QTRY_COMPARE(boxes.seen(), answered);
    QCOMPARE(storedPost(a).getRemoteId(), 40);
    QCOMPARE(storedPost(a).getTitle(), QStringLiteral("甲的服务器版本"));
    QCOMPARE(storedPost(b).getRemoteId(), 41);
    QCOMPARE(storedPost(b).getTitle(), QStringLiteral("乙的服务器版本"));
    // Each row took the title and remote id of its own answer.
    QCOMPARE(storedTitles(), (QStringList { "乙的服务器版本", "甲的服务器版本" }));

    // Each post's next sync updates its own site copy, the one in the editor as well.
    server.enqueueFor(postsPath() + "/41", TestServer::Response::json(200, postReply(41, "乙")));
    server.enqueueFor(postsPath() + "/40", TestServer::Response::json(200, postReply(40, "甲")));
    // B is still in the editor, so this sync goes to /41.
    trigger(window, "actionSync");
    QTRY_COMPARE(boxes.seen(), (answered + Boxes { updatedBox(41) }));
    // A is reopened and synced next, which goes to /40.
    QVERIFY(openPost(window, a));
    trigger(window, "actionSync");
    QTRY_COMPARE(boxes.seen(), (answered + Boxes { updatedBox(41), updatedBox(40) }));
    // Two creates and two updates.
    QCOMPARE(server.requestCount(), 4);
    QCOMPARE(server.requests().at(2).method, QByteArray("PUT"));
    QCOMPARE(server.requests().at(2).path, postsPath() + "/41");
    QCOMPARE(server.requests().at(3).method, QByteArray("PUT"));
    QCOMPARE(server.requests().at(3).path, postsPath() + "/40");
    QCOMPARE(storedPost(a).getRemoteId(), 40);
    QCOMPARE(storedPost(b).getRemoteId(), 41);
    QCOMPARE(storedTitles(), (QStringList { "乙", "甲" }));
}

QUILLMATE_TEST_MAIN(TestMainWindowRemote)
#include "tst_mainwindow_remote.moc"
