#include "logcapture.h"
#include "messageboxhelper.h"
#include "settings/apisettings.h"
#include "settings/sitepasswords.h"
#include "sitesetup.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"
#include "testserver.h"
#include "ui/quillmate.h"
#include "windowtesting.h"

#include <QtSql>
#include <QtTest>
#include <QtWidgets>

using namespace WindowTesting;
using Box = MessageBoxHelper::Box;
using Boxes = QList<Box>;
using StoreTesting::firstSite;

// The window with several sites: the tool bar's site box, what switching shows and keeps,
// adding and removing a site through the settings dialog, copying a post to another site; and
// with one site, the window as it always was.
class TestSiteChoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void oneSite_looksAsItAlwaysDid();
    void settingsOfTheOneSiteVersions_becomeTheSite_data();
    void settingsOfTheOneSiteVersions_becomeTheSite();
    void twoSites_showTheSelectedOne_andSwitch();
    void start_showsTheSiteLastShown_data();
    void start_showsTheSiteLastShown();
    void switching_asksAboutUnsavedChanges_data();
    void switching_asksAboutUnsavedChanges();
    void switching_waitsForARunningFetch();
    void fetch_whileThePasswordIsBeingRead_waitsForIt();
    void addingSite_storesItWithItsOwnPassword();
    void addingSite_connectionTestStoresNothing();
    void removingSite_asksAndRemovesItsPosts_data();
    void removingSite_asksAndRemovesItsPosts();
    void copyingPost_makesALocalPostOfTheOtherSite();
    void withoutStore_settingsCannotBeSaved();

private:
    int siteTwo = -1;
    int postOne = -1;
    int postTwo = -1;
};

namespace {

const QString one = QStringLiteral("https://one.example.org");
const QString two = QStringLiteral("https://two.example.org/blog");

QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

Box dialogBox(const QString &title)
{
    Box box;
    box.title = title;
    return box;
}

int storePostIn(int site, const QString &title)
{
    Post post(-1, title, QStringLiteral("正文"), QString(),
        QDateTime(QDate(2026, 5, 1), QTime(9, 0)), QStringLiteral("安"), PostStatus::Published);
    return DatabaseManager::instance()->savePost(site, post) ? post.getId() : -1;
}

QComboBox *siteBox(const QWidget &window)
{
    return child<QComboBox>(window, "siteCombo");
}

// The site the window shows, as its box says.
int shownSite(const QWidget &window)
{
    return siteBox(window)->currentData().toInt();
}

// The box is in the tool bar only while there are two sites or more.
bool siteBoxShown(const QWidget &window)
{
    return siteBox(window) && siteBox(window)->isVisibleTo(&window);
}

// Chooses the next site in the box with the keyboard, as a user does.
void chooseNextSite(const QWidget &window)
{
    QTest::keyClick(siteBox(window), Qt::Key_Down);
}

QStringList titlesOfSite(int site)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral("SELECT title FROM posts WHERE site_id = :site ORDER BY id"));
    query.bindValue(QStringLiteral(":site"), site);
    QStringList titles;
    if (query.exec()) {
        while (query.next())
            titles << query.value(0).toString();
    }
    return titles;
}

} // namespace

void TestSiteChoice::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QString missing = TestEnv::throwawayKeyringMissing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestSiteChoice::init()
{
    DatabaseManager::instance()->close();
    QFile::remove(storeFile());
    QSettings().clear();
    QVERIFY(DatabaseManager::instance()->initialize());
    SiteSetup::forgetPasswords();
    DatabaseManager *store = DatabaseManager::instance();
    siteTwo = store->addSite(Site(-1, two, QStringLiteral("writer"), QStringLiteral("安二")));
    QVERIFY(siteTwo > 1);
    QVERIFY(SiteSetup::storeConnection(
        1, one, QStringLiteral("editor"), QStringLiteral("pw-one"), QStringLiteral("安")));
    QVERIFY(SiteSetup::storeConnection(
        siteTwo, two, QStringLiteral("writer"), QStringLiteral("pw-two"), QStringLiteral("安二")));
    // As at the program's start: nothing known yet.
    SiteSetup::forgetPasswords();
    postOne = storePostIn(1, QStringLiteral("第一站的文章"));
    postTwo = storePostIn(siteTwo, QStringLiteral("第二站的文章"));
    QVERIFY(postOne > 0 && postTwo > 0);
}

void TestSiteChoice::oneSite_looksAsItAlwaysDid()
{
    QVERIFY(DatabaseManager::instance()->removeSite(siteTwo));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("羽笺"));
    QVERIFY(!siteBoxShown(window));
    QVERIFY(!child<QMenu>(window, "menuBlog")
                 ->actions()
                 .contains(child<QAction>(window, "actionCopyToSite")));
    QCOMPARE(texts(child<QListView>(window, "postsListWidget")),
        QStringList { "第一站的文章 (2026-05-01)" });

    boxes.handleDialog([](QDialog *dialog) {
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("addSiteButton"))->isEnabled());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("removeSiteButton"))->isEnabled());
        dialog->reject();
    });
    trigger(window, "actionSettings");
    QCOMPARE(boxes.seen(), Boxes { dialogBox(QStringLiteral("博客API设置")) });
}

void TestSiteChoice::settingsOfTheOneSiteVersions_becomeTheSite_data()
{
    QTest::addColumn<QString>("storedAddress"); // the first site's, before the window opens
    QTest::addColumn<QString>("address"); // and after
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("name");

    // A store of the one-site versions knows no address: the settings have it.
    QTest::newRow("store without an address")
        << QString() << QStringLiteral("https://old.example.org") << QStringLiteral("old")
        << QString() << QStringLiteral("老用户");
    // What the store holds is the site's; the settings never replace it.
    QTest::newRow("store with an address")
        << one << one << QStringLiteral("editor") << QString() << QStringLiteral("老用户");
    QTest::newRow("store with an address and a name")
        << one << one << QStringLiteral("editor") << QStringLiteral("安") << QStringLiteral("安");
}

void TestSiteChoice::settingsOfTheOneSiteVersions_becomeTheSite()
{
    QFETCH(QString, storedAddress);
    QFETCH(QString, address);
    QFETCH(QString, username);
    QFETCH(QString, storedName);
    QFETCH(QString, name);
    DatabaseManager *store = DatabaseManager::instance();
    QVERIFY(store->removeSite(siteTwo));
    QVERIFY(store->updateSite(Site(1, storedAddress,
        storedAddress.isEmpty() ? QString() : QStringLiteral("editor"), storedName)));
    {
        QSettings settings;
        settings.setValue(QStringLiteral("api/url"), QStringLiteral("https://old.example.org"));
        settings.setValue(QStringLiteral("api/username"), QStringLiteral("old"));
        settings.setValue(QStringLiteral("user/name"), QStringLiteral("老用户"));
        settings.remove(QStringLiteral("sites/selected"));
    }

    auto window = std::make_unique<Quillmate>();

    QCOMPARE(store->site(1)->getAddress(), address);
    QCOMPARE(store->site(1)->getUsername(), username);
    QCOMPARE(store->site(1)->getDisplayName(), name);
    QTRY_COMPARE(SitePasswords::shared()->password(1), QStringLiteral("pw-one"));
    // Read once: the next start finds no older settings to take.
    QSettings settings;
    for (const char *key : { "api/url", "api/username", "user/name" })
        QVERIFY2(!settings.contains(QLatin1String(key)), key);
    QVERIFY(store->updateSite(Site(1, QString(), QString(), QString())));
    // The window closes the store when it goes.
    window.reset();
    QVERIFY(store->initialize());
    window = std::make_unique<Quillmate>();
    QCOMPARE(store->site(1)->getAddress(), QString());
}

void TestSiteChoice::twoSites_showTheSelectedOne_andSwitch()
{
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("羽笺 - one.example.org"));
    QVERIFY(siteBoxShown(window));
    QCOMPARE(siteBox(window)->count(), 2);
    QCOMPARE(siteBox(window)->itemText(1), QStringLiteral("two.example.org/blog"));
    QVERIFY(child<QMenu>(window, "menuBlog")
                ->actions()
                .contains(child<QAction>(window, "actionCopyToSite")));
    QCOMPARE(texts(child<QListView>(window, "postsListWidget")),
        QStringList { "第一站的文章 (2026-05-01)" });

    chooseNextSite(window);

    QCOMPARE(window.windowTitle(), QStringLiteral("羽笺 - two.example.org/blog"));
    QCOMPARE(texts(child<QListView>(window, "postsListWidget")),
        QStringList { "第二站的文章 (2026-05-01)" });
    QCOMPARE(shownSite(window), siteTwo);
    QCOMPARE(ApiSettings::selectedSite(), siteTwo);
    // Each site's password is read once it is shown, and kept.
    QTRY_COMPARE(SitePasswords::shared()->password(siteTwo), QStringLiteral("pw-two"));
    QCOMPARE(SitePasswords::shared()->password(1), QStringLiteral("pw-one"));
    QCOMPARE(DatabaseManager::instance()->site(siteTwo)->getAddress(), two);
    QCOMPARE(DatabaseManager::instance()->site(1)->getAddress(), one);
    QCOMPARE(boxes.seen(), Boxes());
}

void TestSiteChoice::start_showsTheSiteLastShown_data()
{
    QTest::addColumn<int>("selected"); // in the settings as the window opens; 0 for none
    QTest::addColumn<int>("shown");

    QTest::newRow("the second site") << 2 << 2;
    QTest::newRow("nothing selected yet") << 0 << 1;
    // Removed meanwhile, or the settings of another data directory: the first site instead.
    QTest::newRow("a site the store does not hold") << 7 << 1;
}

void TestSiteChoice::start_showsTheSiteLastShown()
{
    QFETCH(int, selected);
    QFETCH(int, shown);
    QCOMPARE(siteTwo, 2);
    if (selected > 0)
        QVERIFY(ApiSettings::setSelectedSite(selected));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(shownSite(window), shown);
    QCOMPARE(ApiSettings::selectedSite(), shown);
    QCOMPARE(texts(child<QListView>(window, "postsListWidget")),
        QStringList { shown == 1 ? QStringLiteral("第一站的文章 (2026-05-01)")
                                 : QStringLiteral("第二站的文章 (2026-05-01)") });
    QCOMPARE(boxes.seen(), Boxes());
}

void TestSiteChoice::switching_asksAboutUnsavedChanges_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("switched");
    QTest::addColumn<QString>("storedTitle");

    QTest::newRow("save") << QMessageBox::Yes << true << QStringLiteral("第一站的文章，改过");
    QTest::newRow("drop") << QMessageBox::No << true << QStringLiteral("第一站的文章");
    QTest::newRow("cancel") << QMessageBox::Cancel << false << QStringLiteral("第一站的文章");
}

void TestSiteChoice::switching_asksAboutUnsavedChanges()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, switched);
    QFETCH(QString, storedTitle);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openPost(window, postOne));
    lineEdit(window, "titleEdit")->setText(QStringLiteral("第一站的文章，改过"));

    boxes.answer(answer);
    chooseNextSite(window);

    QCOMPARE(boxes.seen().constFirst(),
        MessageBoxHelper::question(
            QStringLiteral("保存更改"), QStringLiteral("您有未保存的更改。是否保存？")));
    QCOMPARE(ApiSettings::selectedSite(), switched ? siteTwo : 1);
    QCOMPARE(siteBox(window)->currentData().toInt(), switched ? siteTwo : 1);
    QCOMPARE(DatabaseManager::instance()->getPostById(postOne).getTitle(), storedTitle);
    // The saved post stays in its own site.
    QCOMPARE(titlesOfSite(1), QStringList { storedTitle });
    if (!switched)
        QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("第一站的文章，改过"));
}

void TestSiteChoice::switching_waitsForARunningFetch()
{
    TestServer server;
    QVERIFY(server.listen());
    QVERIFY(SiteSetup::storeConnection(
        1, server.baseUrl(), QStringLiteral("editor"), QStringLiteral("pw-one")));
    server.enqueue(TestServer::Response::held(200, "[]"));
    server.enqueue(TestServer::Response::held(200, "[]"));
    server.enqueue(TestServer::Response::json(200, "[]"));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    trigger(window, "actionFetch");
    // Both term lists asked for and held.
    QTRY_COMPARE(server.requestCount(), 2);
    chooseNextSite(window);

    QCOMPARE(boxes.seen(),
        Boxes { MessageBoxHelper::information(QStringLiteral("请稍候"),
            QStringLiteral("当前站点还有正在进行的获取、同步或删除，请等它完成后再切换站点。")) });
    QCOMPARE(ApiSettings::selectedSite(), 1);
    QCOMPARE(siteBox(window)->currentData().toInt(), 1);

    server.releaseHeld();
    QTRY_COMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen().at(1).title, QStringLiteral("获取成功"));
    chooseNextSite(window);
    QCOMPARE(shownSite(window), siteTwo);
}

// The keyring is read once the window opens, in the background; a fetch asked for before it
// has answered goes out once it has, with the site's own password.
void TestSiteChoice::fetch_whileThePasswordIsBeingRead_waitsForIt()
{
    TestServer server;
    QVERIFY(server.listen());
    QVERIFY(SiteSetup::storeConnection(
        1, server.baseUrl(), QStringLiteral("editor"), QStringLiteral("pw-one")));
    SiteSetup::forgetPasswords();
    // Categories, tags, posts and pages.
    for (int i = 0; i < 4; ++i)
        server.enqueue(TestServer::Response::json(200, "[]"));
    MessageBoxHelper boxes;
    Quillmate window;

    QCOMPARE(SitePasswords::shared()->state(1), SitePasswords::State::Reading);
    trigger(window, "actionFetch");
    QCOMPARE(server.requestCount(), 0);

    QTRY_COMPARE(server.requestCount(), 4);
    for (const TestServer::Request &request : server.requests())
        QCOMPARE(request.header("Authorization"),
            QByteArray("Basic ") + QByteArray("editor:pw-one").toBase64());
    QTRY_COMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().constFirst().title, QStringLiteral("获取成功"));
}

void TestSiteChoice::addingSite_storesItWithItsOwnPassword()
{
    QVERIFY(DatabaseManager::instance()->removeSite(siteTwo));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    boxes.handleDialog([](QDialog *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("addSiteButton"))->click();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("添加站点"));
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("urlEdit"))->text(), QString());
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->text(), QString());
        dialog->findChild<QLineEdit *>(QStringLiteral("urlEdit"))
            ->setText(QStringLiteral("https://three.example.org"));
        dialog->findChild<QLineEdit *>(QStringLiteral("usernameEdit"))
            ->setText(QStringLiteral("third"));
        dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))
            ->setText(QStringLiteral("pw-three"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });

    trigger(window, "actionSettings");

    QTRY_COMPARE(boxes.seen(),
        (Boxes { dialogBox(QStringLiteral("博客API设置")),
            MessageBoxHelper::information(QStringLiteral("站点已添加"),
                QStringLiteral("新站点已添加，窗口将显示它的文章。")) }));
    DatabaseManager *store = DatabaseManager::instance();
    QCOMPARE(store->sites().size(), 2);
    const int added = store->sites().constLast().getId();
    QCOMPARE(shownSite(window), added);
    QCOMPARE(window.windowTitle(), QStringLiteral("羽笺 - three.example.org"));
    QCOMPARE(texts(child<QListView>(window, "postsListWidget")), QStringList { "暂无已发布文章" });
    QCOMPARE(ApiSettings::selectedSite(), added);
    QCOMPARE(store->site(added)->getAddress(), QStringLiteral("https://three.example.org"));
    QCOMPARE(store->site(added)->getUsername(), QStringLiteral("third"));
    SiteSetup::forgetPasswords();
    SitePasswords passwords;
    QSignalSpy ready(&passwords, &SitePasswords::ready);
    passwords.read(added);
    passwords.read(1);
    QTRY_COMPARE(ready.size(), 2);
    QCOMPARE(passwords.password(added), QStringLiteral("pw-three"));
    QCOMPARE(passwords.password(1), QStringLiteral("pw-one"));
    QVERIFY(SitePasswords::passwordKey(added) != SitePasswords::passwordKey(1));
}

void TestSiteChoice::addingSite_connectionTestStoresNothing()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(200, R"({"id":5,"name":"editor"})"));
    // Whatever else the site would answer, a post list among it.
    server.setDefaultResponse(TestServer::Response::json(200,
        R"([{"id":5,"date_gmt":"2024-05-06T07:08:09","title":{"rendered":"别处的文章"},)"
        R"("content":{"rendered":"x"},"excerpt":{"rendered":""},"status":"publish"}])"));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    const Box connected = MessageBoxHelper::information(QStringLiteral("连接成功"),
        QStringLiteral("WordPress API连接测试成功！\n\n请点击\"确定\"按钮保存这些设置。"));
    bool answered = false;
    boxes.handleDialog([&](QDialog *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("addSiteButton"))->click();
        dialog->findChild<QLineEdit *>(QStringLiteral("urlEdit"))->setText(server.baseUrl());
        dialog->findChild<QLineEdit *>(QStringLiteral("usernameEdit"))->setText("editor");
        dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText("pw");
        dialog->findChild<QPushButton *>(QStringLiteral("testButton"))->click();
        answered = QTest::qWaitFor([&] { return boxes.seen().contains(connected); }, 10000);
        dialog->reject();
    });

    trigger(window, "actionSettings");

    QVERIFY(answered);
    QCOMPARE(boxes.seen(), (Boxes { dialogBox(QStringLiteral("博客API设置")), connected }));
    QCOMPARE(titlesOfSite(1), QStringList { "第一站的文章" });
    QCOMPARE(titlesOfSite(siteTwo), QStringList { "第二站的文章" });
    QCOMPARE(DatabaseManager::instance()->sites().size(), 2);
}

void TestSiteChoice::removingSite_asksAndRemovesItsPosts_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("yes") << QMessageBox::Yes;
    QTest::newRow("no") << QMessageBox::No;
}

void TestSiteChoice::removingSite_asksAndRemovesItsPosts()
{
    QFETCH(QMessageBox::StandardButton, answer);
    const bool removed = answer == QMessageBox::Yes;
    storePostIn(siteTwo, QStringLiteral("第二站的第二篇"));
    QVERIFY(ApiSettings::setSelectedSite(siteTwo));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(shownSite(window), siteTwo);
    boxes.handleDialog([](QDialog *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("removeSiteButton"))->click();
    });
    boxes.answer(answer);

    trigger(window, "actionSettings");

    QCOMPARE(boxes.seen(),
        (Boxes { dialogBox(QStringLiteral("博客API设置")),
            MessageBoxHelper::question(QStringLiteral("删除站点"),
                QStringLiteral("确定要删除站点 two.example.org/blog 吗？\n\n本机上属于它的 2 "
                               "篇文章及其分类和标签将一并删除（编辑器中未保存的内容也会丢失）；"
                               "站点上的文章不受影响。")) }));
    DatabaseManager *store = DatabaseManager::instance();
    QCOMPARE(store->sites().size(), removed ? 1 : 2);
    QCOMPARE(store->getPostById(postTwo).getId(), removed ? -1 : postTwo);
    // The site shown next: the box is gone with the second site, the settings and lists say it.
    QCOMPARE(ApiSettings::selectedSite(), removed ? 1 : siteTwo);
    // The removed site's password leaves the cache at once and the keyring soon after.
    if (removed)
        QCOMPARE(SitePasswords::shared()->state(siteTwo), SitePasswords::State::Unread);
    SitePasswords passwords;
    QSignalSpy ready(&passwords, &SitePasswords::ready);
    passwords.read(siteTwo);
    QVERIFY(ready.wait(10000));
    QCOMPARE(passwords.password(siteTwo), removed ? QString() : QStringLiteral("pw-two"));
    QCOMPARE(window.windowTitle(),
        removed ? QStringLiteral("羽笺") : QStringLiteral("羽笺 - two.example.org/blog"));
    QCOMPARE(siteBoxShown(window), !removed);
    QCOMPARE(texts(child<QListView>(window, "postsListWidget")).constFirst(),
        removed ? QStringLiteral("第一站的文章 (2026-05-01)")
                : QStringLiteral("第二站的第二篇 (2026-05-01)"));
}

void TestSiteChoice::copyingPost_makesALocalPostOfTheOtherSite()
{
    DatabaseManager *store = DatabaseManager::instance();
    Post sent = store->getPostById(postOne);
    sent.setRemoteId(42);
    QVERIFY(store->savePost(firstSite, sent));
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openPost(window, postOne));
    boxes.handleDialog([](QDialog *dialog) {
        auto *choice = qobject_cast<QInputDialog *>(dialog);
        QVERIFY(choice);
        QCOMPARE(choice->comboBoxItems(), QStringList { "two.example.org/blog" });
        choice->setTextValue(QStringLiteral("two.example.org/blog"));
        choice->accept();
    });

    trigger(window, "actionCopyToSite");

    QCOMPARE(boxes.seen(),
        (Boxes { dialogBox(QStringLiteral("复制到其他站点")),
            MessageBoxHelper::information(QStringLiteral("复制成功"),
                QStringLiteral("已把文章复制到站点 two.example.org/blog，作为那里一篇尚未同步的本机"
                               "文章。切换到该站点即可编辑并同步。")) }));
    QCOMPARE(titlesOfSite(siteTwo), (QStringList { "第二站的文章", "第一站的文章" }));
    QCOMPARE(titlesOfSite(1), QStringList { "第一站的文章" });
    QCOMPARE(store->getPostById(postOne).getRemoteId(), 42);

    chooseNextSite(window);
    // The same date: the later-made post first.
    QCOMPARE(texts(child<QListView>(window, "postsListWidget")),
        (QStringList { "第一站的文章 (2026-05-01)", "第二站的文章 (2026-05-01)" }));
    QSqlQuery copy(QSqlDatabase::database());
    QVERIFY(copy.exec(
        QStringLiteral("SELECT id FROM posts WHERE site_id = %1 AND title = '第一站的文章'")
            .arg(siteTwo)));
    QVERIFY(copy.next());
    const Post copied = store->getPostById(copy.value(0).toInt());
    QVERIFY(copied.getRemoteId() <= 0);
    QVERIFY(store->hasUnsentChanges(copied.getId()));
}

void TestSiteChoice::withoutStore_settingsCannotBeSaved()
{
    // As when the data directory cannot be created: a site's connection lives in the store, so
    // the dialog says it cannot keep one, and writes nowhere else instead.
    DatabaseManager::instance()->close();
    LogCapture log;
    MessageBoxHelper boxes;
    Quillmate window;
    boxes.handleDialog([](QDialog *dialog) {
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("addSiteButton")));
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("removeSiteButton")));
        dialog->findChild<QLineEdit *>(QStringLiteral("urlEdit"))
            ->setText(QStringLiteral("https://typed.example.org"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(dialog->isVisible());
        dialog->reject();
    });

    trigger(window, "actionSettings");

    QCOMPARE(boxes.seen(),
        (Boxes { dialogBox(QStringLiteral("博客API设置")),
            MessageBoxHelper::critical(QStringLiteral("设置未能保存"),
                QStringLiteral("本地数据库无法打开，设置未能保存。")) }));
    QVERIFY(!TestEnv::settingsFileMentions(QStringLiteral("typed.example.org")));
    QCOMPARE(window.windowTitle(), QStringLiteral("羽笺"));
    // The program's own; the offscreen platform has warnings of its own about the dialog.
    const QStringList warnings = log.warnings().filter(QRegularExpression("^quillmate\\."));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

QUILLMATE_TEST_MAIN(TestSiteChoice)
#include "tst_sitechoice.moc"
