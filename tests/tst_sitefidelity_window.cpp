#include "api/wordpressapi.h"
#include "messageboxhelper.h"
#include "sitesetup.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"
#include "testserver.h"
#include "ui/quillmate.h"
#include "windowtesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <QtWidgets>

using StoreTesting::firstSite;

// What the window shows and asks about the site's copy of a post: who may see it, a scheduled
// post, and the question when the site's copy changed or is gone, each answer doing what its
// button says. Against a scripted server; settings in the throwaway keyring.

using namespace WindowTesting;

namespace {

using Box = MessageBoxHelper::Box;
using Boxes = QList<Box>;

QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

QByteArray siteReply(int remoteId, const QString &title, const QString &status,
    const QDateTime &dateUtc, const QDateTime &modifiedUtc)
{
    const QString clock = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    const QJsonObject object { { "id", remoteId }, { "date_gmt", dateUtc.toString(clock) },
        { "modified_gmt", modifiedUtc.toString(clock) },
        { "title", QJsonObject { { "raw", title } } },
        // The site keeps the text it was sent; one it changes asks the writer (tested apart).
        { "content", QJsonObject { { "raw", "本地正文" } } },
        { "excerpt", QJsonObject { { "raw", "" } } }, { "author", 1 }, { "status", status },
        { "categories", QJsonArray() }, { "tags", QJsonArray() } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

int storePost(const QString &title, const QString &siteStatus, int remoteId = 9,
    const QDateTime &siteModified = utc(2026, 3, 2, 10, 0), PostStatus status = PostStatus::Draft)
{
    Post post(-1, title, QStringLiteral("本地正文"), QString(),
        QDateTime(QDate(2026, 3, 1), QTime(12, 0)), QStringLiteral("作者甲"), status);
    post.setRemoteId(remoteId);
    post.setSiteStatus(siteStatusFromWord(siteStatus));
    post.setSiteModified(siteModified);
    if (!DatabaseManager::instance()->savePost(firstSite, post))
        return -1;
    return post.getId();
}

const Box conflictBox = MessageBoxHelper::question(QStringLiteral("站点上的文章已更改"),
    QStringLiteral("文章“本地标题”在上次获取之后已在站点上被修改（站点修改时间：%1）。\n\n"
                   "覆盖站点版本：用本机的内容替换站点上的文章。\n"
                   "使用站点版本：把站点上的内容载入编辑器，替换本机的内容。\n"
                   "取消：两边都保持不变。")
        .arg(utc(2026, 3, 4, 9, 15).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));

} // namespace

class TestSiteFidelityWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lists_markPostsNotEveryoneMaySee();
    void sync_ofPrivatePost_keepsItPrivateUnlessPublishedHere_data();
    void sync_ofPrivatePost_keepsItPrivateUnlessPublishedHere();
    void sync_theDraftBoxDecides_andTheBoxSaysWhatTheSiteHolds_data();
    void sync_theDraftBoxDecides_andTheBoxSaysWhatTheSiteHolds();
    void sync_scheduled_saysForWhen();
    void sync_changedOnTheSite_asksAndDoesWhatTheAnswerSays_data();
    void sync_changedOnTheSite_asksAndDoesWhatTheAnswerSays();
    void sync_deletedOnTheSite_offersToCreateItAnew_data();
    void sync_deletedOnTheSite_offersToCreateItAnew();

private:
    bool useServer(const TestServer &server);
};

void TestSiteFidelityWindow::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
    QApplication::setQuitOnLastWindowClosed(false);
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
}

void TestSiteFidelityWindow::init()
{
    DatabaseManager::instance()->close();
    QFile::remove(storeFile());
    QVERIFY(DatabaseManager::instance()->initialize());
    SiteSetup::forgetPasswords();
    QVERIFY(SiteSetup::storeConnection(1, QString(), QString(), QString()));
}

void TestSiteFidelityWindow::cleanup()
{ }

bool TestSiteFidelityWindow::useServer(const TestServer &server)
{
    return SiteSetup::storeConnection(1, server.baseUrl(), QStringLiteral("editor"),
        QStringLiteral("secret"), QStringLiteral("作者甲"));
}

void TestSiteFidelityWindow::lists_markPostsNotEveryoneMaySee()
{
    storePost(QStringLiteral("私密文章"), QStringLiteral("private"), 1);
    storePost(QStringLiteral("待审文章"), QStringLiteral("pending"), 2);
    storePost(QStringLiteral("定时文章"), QStringLiteral("future"), 3);
    storePost(QStringLiteral("站点草稿"), QStringLiteral("draft"), 4);
    storePost(QStringLiteral("本地草稿"), QString(), -1);

    Quillmate window;

    QStringList entries = texts(child<QListView>(window, "draftsListWidget"));
    entries.sort();
    QCOMPARE(entries,
        (QStringList { "定时文章 (2026-03-01 · 定时)", "待审文章 (2026-03-01 · 待审)",
            "本地草稿 (2026-03-01)", "私密文章 (2026-03-01 · 私密)", "站点草稿 (2026-03-01)" }));
}

void TestSiteFidelityWindow::sync_ofPrivatePost_keepsItPrivateUnlessPublishedHere_data()
{
    QTest::addColumn<bool>("clearDraftBox");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("postsEntry");
    QTest::addColumn<QString>("draftsEntry");

    QTest::newRow("left as it was")
        << false << "private" << QString() << "本地标题 (2026-03-01 · 私密)";
    QTest::newRow("draft box cleared and saved") << true << "publish"
                                                 << "本地标题 (2026-03-01)" << QString();
}

void TestSiteFidelityWindow::sync_ofPrivatePost_keepsItPrivateUnlessPublishedHere()
{
    QFETCH(bool, clearDraftBox);
    QFETCH(QString, sent);
    QFETCH(QString, postsEntry);
    QFETCH(QString, draftsEntry);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(
        200, siteReply(9, "本地标题", "private", utc(2026, 3, 1, 12, 0), utc(2026, 3, 2, 10, 0))));
    server.enqueue(TestServer::Response::json(
        200, siteReply(9, "本地标题", sent, utc(2026, 3, 1, 12, 0), utc(2026, 3, 5, 0, 0))));
    const int id = storePost(QStringLiteral("本地标题"), QStringLiteral("private"));
    QVERIFY(useServer(server));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));
    if (clearDraftBox) {
        click(window, "isDraftCheckBox");
        trigger(window, "actionSave");
        QCOMPARE(boxes.seen().size(), 1);
        boxes.clear();
    }

    trigger(window, "actionSync");

    QTRY_COMPARE(boxes.seen().size(), 1);
    QCOMPARE(server.requestCount(), 2);
    QCOMPARE(
        QJsonDocument::fromJson(server.requests().at(1).body).object().value("status").toString(),
        sent);
    QCOMPARE(siteStatusWord(DatabaseManager::instance()->getPostById(id).getSiteStatus()), sent);
    // A list without posts shows one disabled line saying so.
    const auto entries = [&window](const char *name) {
        const QListView *list = child<QListView>(window, name);
        return entryId(list, 0).isValid() ? texts(list).join(QLatin1Char('\n')) : QString();
    };
    QCOMPARE(entries("postsListWidget"), postsEntry);
    QCOMPARE(entries("draftsListWidget"), draftsEntry);
}

void TestSiteFidelityWindow::sync_theDraftBoxDecides_andTheBoxSaysWhatTheSiteHolds_data()
{
    QTest::addColumn<QString>("siteStatus"); // how the site held the post, empty for never sent
    QTest::addColumn<PostStatus>("status"); // the stored post's, as its draft box shows it
    QTest::addColumn<QString>("action"); // what the user does before or instead of syncing
    QTest::addColumn<QString>("sent"); // the status the request asks for
    QTest::addColumn<Box>("box");

    const auto created = [](const QString &title, const QString &text) {
        return MessageBoxHelper::information(title, text + QStringLiteral("\n远程ID: 9"));
    };
    const Box createdDraft = created("同步成功", "文章已同步到WordPress，站点上为草稿。");
    const Box createdPublished = created("发布成功", "文章已成功发布到WordPress。");
    const auto updated = [](const QString &holding) {
        return MessageBoxHelper::information(QStringLiteral("更新成功"),
            (holding.isEmpty()
                    ? QStringLiteral("文章已成功更新到WordPress。")
                    : QStringLiteral("文章已成功更新到WordPress，站点上为%1。").arg(holding))
                + QStringLiteral("\n远程ID: 9"));
    };
    const QString scheduled = QStringLiteral("定时（%1）")
                                  .arg(utc(2027, 3, 1, 10, 0)
                                           .toLocalTime()
                                           .toString(QStringLiteral("yyyy-MM-dd HH:mm")));

    QTest::newRow("new post, draft box ticked") << "" << PostStatus::Draft << "sync"
                                                << "draft" << createdDraft;
    QTest::newRow("new post, draft box cleared") << "" << PostStatus::Published << "sync"
                                                 << "publish" << createdPublished;
    QTest::newRow("new post, published with 发布") << "" << PostStatus::Draft << "publish"
                                                   << "publish" << createdPublished;
    QTest::newRow("site draft, left as it was") << "draft" << PostStatus::Draft << "sync"
                                                << "draft" << updated("草稿");
    QTest::newRow("site draft, draft box cleared and saved")
        << "draft" << PostStatus::Draft << "clear box"
        << "publish" << updated(QString());
    QTest::newRow("published, left as it was") << "publish" << PostStatus::Published << "sync"
                                               << "publish" << updated(QString());
    QTest::newRow("published, draft box ticked and saved")
        << "publish" << PostStatus::Published << "tick box"
        << "draft" << updated("草稿");
    QTest::newRow("pending, left as it was") << "pending" << PostStatus::Draft << "sync"
                                             << "pending" << updated("待审");
    QTest::newRow("scheduled, left as it was") << "future" << PostStatus::Draft << "sync"
                                               << "future" << updated(scheduled);
    QTest::newRow("private, published with 发布") << "private" << PostStatus::Draft << "publish"
                                                  << "publish" << updated(QString());
}

void TestSiteFidelityWindow::sync_theDraftBoxDecides_andTheBoxSaysWhatTheSiteHolds()
{
    QFETCH(QString, siteStatus);
    QFETCH(PostStatus, status);
    QFETCH(QString, action);
    QFETCH(QString, sent);
    QFETCH(Box, box);

    TestServer server;
    QVERIFY(server.listen());
    const bool onSite = !siteStatus.isEmpty();
    // An update first reads the site's copy to see whether it changed meanwhile; it did not.
    if (onSite)
        server.enqueue(TestServer::Response::json(200,
            siteReply(9, "本地标题", siteStatus, utc(2027, 3, 1, 10, 0), utc(2026, 3, 2, 10, 0))));
    server.enqueue(TestServer::Response::json(onSite ? 200 : 201,
        siteReply(9, "本地标题", sent, utc(2027, 3, 1, 10, 0), utc(2026, 3, 5, 0, 0))));
    const int id = storePost(
        QStringLiteral("本地标题"), siteStatus, onSite ? 9 : -1, utc(2026, 3, 2, 10, 0), status);
    QVERIFY(useServer(server));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));
    auto *draftBox = child<QCheckBox>(window, "isDraftCheckBox");
    QCOMPARE(draftBox->isChecked(), status == PostStatus::Draft);

    const Box saved = MessageBoxHelper::information(
        QStringLiteral("保存成功"), QStringLiteral("文章已成功保存。"));
    if (action == QLatin1String("publish")) {
        trigger(window, "actionPublish");
        QCOMPARE(boxes.seen(), Boxes { saved });
    } else {
        if (action != QLatin1String("sync")) {
            click(window, "isDraftCheckBox");
            trigger(window, "actionSave");
            QCOMPARE(boxes.seen(), Boxes { saved });
        }
        trigger(window, "actionSync");
    }

    QTRY_COMPARE(boxes.seen().size(), action == QLatin1String("sync") ? 1 : 2);
    QCOMPARE(boxes.seen().constLast(), box);
    QCOMPARE(server.requestCount(), onSite ? 2 : 1);
    const QJsonObject body = QJsonDocument::fromJson(server.requests().constLast().body).object();
    QCOMPARE(body.value("status").toString(), sent);
    QCOMPARE(siteStatusWord(DatabaseManager::instance()->getPostById(id).getSiteStatus()), sent);
    // What the box shows is what the next save keeps: a published post stays published.
    QCOMPARE(draftBox->isChecked(), sent != QLatin1String("publish"));
}

void TestSiteFidelityWindow::sync_scheduled_saysForWhen()
{
    TestServer server;
    QVERIFY(server.listen());
    const QDateTime when = QDateTime(QDate(2031, 6, 1), QTime(8, 30));
    server.enqueue(TestServer::Response::json(
        201, siteReply(40, "明年见", "future", when.toUTC(), utc(2026, 3, 2, 10, 0))));
    QVERIFY(useServer(server));
    // Published with a date still to come: the site schedules it.
    Post post(
        -1, QStringLiteral("明年见"), QStringLiteral("本地正文"), QString(), when, QString(), PostStatus::Published);
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, post));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, post.getId()));

    trigger(window, "actionSync");

    QTRY_COMPARE(boxes.seen(),
        Boxes { MessageBoxHelper::information(QStringLiteral("同步成功"),
            QStringLiteral(
                "文章已同步到WordPress，站点上为定时（2031-06-01 08:30）。\n远程ID: 40")) });
    QCOMPARE(texts(child<QListView>(window, "draftsListWidget")),
        QStringList { "明年见 (2031-06-01 · 定时)" });
}

void TestSiteFidelityWindow::sync_changedOnTheSite_asksAndDoesWhatTheAnswerSays_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("editorTitle");
    QTest::addColumn<int>("requests");

    QTest::newRow("overwrite") << int(QMessageBox::Yes) << "本地标题" << 2;
    QTest::newRow("take the site's") << int(QMessageBox::No) << "站点标题" << 1;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << "本地标题" << 1;
}

void TestSiteFidelityWindow::sync_changedOnTheSite_asksAndDoesWhatTheAnswerSays()
{
    QFETCH(int, answer);
    QFETCH(QString, editorTitle);
    QFETCH(int, requests);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(
        200, siteReply(9, "站点标题", "publish", utc(2026, 3, 1, 12, 0), utc(2026, 3, 4, 9, 15))));
    server.enqueue(TestServer::Response::json(
        200, siteReply(9, "本地标题", "publish", utc(2026, 3, 1, 12, 0), utc(2026, 3, 5, 0, 0))));
    const int id = storePost(QStringLiteral("本地标题"), QStringLiteral("publish"));
    QVERIFY(useServer(server));
    MessageBoxHelper boxes;
    boxes.answer(QMessageBox::StandardButton(answer));
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));

    trigger(window, "actionSync");

    QTRY_VERIFY(!boxes.seen().isEmpty());
    QCOMPARE(boxes.seen().at(0), conflictBox);
    if (answer == QMessageBox::Yes) {
        QTRY_COMPARE(boxes.seen().size(), 2);
        QCOMPARE(server.requests().at(1).method, QByteArray("PUT"));
    }
    QCOMPARE(server.requestCount(), requests);
    QCOMPARE(lineEdit(window, "titleEdit")->text(), editorTitle);
    QCOMPARE(DatabaseManager::instance()->getPostById(id).getTitle(), editorTitle);
    QCOMPARE(boxes.unusedAnswers(), 0);
}

void TestSiteFidelityWindow::sync_deletedOnTheSite_offersToCreateItAnew_data()
{
    QTest::addColumn<bool>("createAnew");
    QTest::newRow("create it anew") << true;
    QTest::newRow("leave it") << false;
}

void TestSiteFidelityWindow::sync_deletedOnTheSite_offersToCreateItAnew()
{
    QFETCH(bool, createAnew);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(
        404, R"({"code":"rest_post_invalid_id","message":"无效的文章ID。"})"));
    server.enqueue(TestServer::Response::json(
        201, siteReply(31, "本地标题", "private", utc(2026, 3, 1, 12, 0), utc(2026, 3, 5, 0, 0))));
    const int id = storePost(QStringLiteral("本地标题"), QStringLiteral("private"));
    QVERIFY(useServer(server));
    MessageBoxHelper boxes;
    boxes.answer(createAnew ? QMessageBox::Yes : QMessageBox::No);
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));

    trigger(window, "actionSync");

    const Box question = MessageBoxHelper::question(QStringLiteral("站点上的文章已不存在"),
        QStringLiteral("文章“本地标题”已在站点上被删除（远程ID: 9），本机的内容保持不变。\n\n"
                       "是否把它作为新文章重新发送到站点？"));
    if (!createAnew) {
        QTRY_COMPARE(boxes.seen(), Boxes { question });
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(DatabaseManager::instance()->getPostById(id).getRemoteId(), 9);
        return;
    }
    QTRY_COMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen().at(0), question);
    QCOMPARE(server.requests().at(1).method, QByteArray("POST"));
    QCOMPARE(
        QJsonDocument::fromJson(server.requests().at(1).body).object().value("status").toString(),
        QStringLiteral("private"));
    QCOMPARE(DatabaseManager::instance()->getPostById(id).getRemoteId(), 31);
    QCOMPARE(DatabaseManager::instance()->getAllPosts(firstSite, false).size(), 1);
}

QUILLMATE_TEST_MAIN(TestSiteFidelityWindow)
#include "tst_sitefidelity_window.moc"
