#include "api/wordpressapi.h"
#include "logcapture.h"
#include "messageboxhelper.h"
#include "settings/sitepasswords.h"
#include "storage/databasemanager.h"
#include "testenv.h"
#include "testserver.h"
#include "ui/posteditor.h"
#include "ui/settingsdialog.h"

#include <qt6keychain/keychain.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

// The four fields of the dialog, as typed or as stored.
struct Values
{
    QString url;
    QString username;
    QString password;
    QString displayName;
};
Q_DECLARE_METATYPE(Values)

using Box = MessageBoxHelper::Box;

// The API settings dialog against the throwaway keyring of scripts/with-keyring, a store of
// its own and a scripted test server. The dialog is shown without a modal loop and driven by its
// buttons; the modal boxes its slots open are answered and recorded by MessageBoxHelper.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void opening_showsTheStoredValues_data();
    void opening_showsTheStoredValues();
    void ok_savesTheFieldsAsTyped_data();
    void ok_savesTheFieldsAsTyped();
    void cancel_keepsTheStoredValues();
    void ok_whenTheKeyringRefusesThePassword_warnsInsteadOfSayingSaved();
    void opening_whenThePasswordCannotBeRead_saysSoAndOkKeepsIt_data();
    void opening_whenThePasswordCannotBeRead_saysSoAndOkKeepsIt();
    void refusedAddress_isShownAndNeitherSavedNorTried_data();
    void refusedAddress_isShownAndNeitherSavedNorTried();
    void changedAddress_emptiesThePasswordField_data();
    void changedAddress_emptiesThePasswordField();
    void siteWithoutAddress_neitherShowsNorKeepsAStoredPassword();
    void defaultFormat_isShownAndKeptOnlyWhenSaved_data();
    void defaultFormat_isShownAndKeptOnlyWhenSaved();
    void defaultFormat_unwritable_savesNothing();

    void testConnection_withAMissingField_warnsAndSendsNothing_data();
    void testConnection_withAMissingField_warnsAndSendsNothing();
    void testConnection_repeated_showsOneResultBoxPerTest_data();
    void testConnection_repeated_showsOneResultBoxPerTest();
    void testConnection_saysWhatWentWrong_data();
    void testConnection_saysWhatWentWrong();
};

namespace {

// Set in the child process that runs the keyring-less case.
const char noKeyringVariable[] = "QUILLMATE_TEST_SETTINGSDIALOG_NO_KEYRING";

const QString service = QStringLiteral("Quillmate");
const QString key = QStringLiteral("api/password");

const QString savedTitle = QStringLiteral("设置已保存");
const QString savedText = QStringLiteral("API设置已成功保存。现在可以使用远程功能了。");
const QString successTitle = QStringLiteral("连接成功");
const QString successText
    = QStringLiteral("WordPress API连接测试成功！\n\n请点击\"确定\"按钮保存这些设置。");

class Store : public QSettings
{
public:
    Store()
        : QSettings(QStringLiteral("Larkspire"), QStringLiteral("Quillmate"))
    { }
};

// Names the application's organisation for a while, as the program does at start.
class OrganisationNamed
{
public:
    explicit OrganisationNamed(const QString &name)
        : before(QCoreApplication::organizationName())
    {
        QCoreApplication::setOrganizationName(name);
    }
    ~OrganisationNamed() { QCoreApplication::setOrganizationName(before); }
    OrganisationNamed(const OrganisationNamed &) = delete;
    OrganisationNamed &operator=(const OrganisationNamed &) = delete;

private:
    const QString before;
};

bool runKeyringJob(QKeychain::Job &job, bool missingIsFine)
{
    job.setAutoDelete(false);
    job.setKey(key);
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    return finished.wait(10000)
        && (job.error() == QKeychain::NoError
            || (missingIsFine && job.error() == QKeychain::EntryNotFound));
}

// The keyring's entry as the keyring itself holds it; nullopt when there is none.
std::optional<QString> keyringPassword()
{
    QKeychain::ReadPasswordJob job(service);
    if (!runKeyringJob(job, true))
        return QStringLiteral("<unreadable>");
    if (job.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    return job.textData();
}

bool settingsFileMentions(const QString &password)
{
    QFile file(Store().fileName());
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(password.toUtf8());
}

Values values(const QString &url, const QString &username, const QString &password,
    const QString &displayName)
{
    return Values { url, username, password, displayName };
}

const Values storedValues = values(QStringLiteral("https://stored.example.org"),
    QStringLiteral("stored-user"), QStringLiteral("stored-pass"), QStringLiteral("存储的名字"));

QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

// Puts values where the program keeps them, without going through the dialog: the first
// site's row in the store and its keyring entry.
bool storeDirectly(const Values &settings)
{
    if (!DatabaseManager::instance()->updateSite(
            Site(1, settings.url, settings.username, settings.displayName)))
        return false;
    QKeychain::WritePasswordJob job(service);
    job.setTextData(settings.password);
    return runKeyringJob(job, false);
}

void compareStored(const Values &expected)
{
    const std::optional<Site> site = DatabaseManager::instance()->site(1);
    QVERIFY(site);
    QCOMPARE(site->getAddress(), expected.url);
    QCOMPARE(site->getUsername(), expected.username);
    QCOMPARE(site->getDisplayName(), expected.displayName);
    QCOMPARE(keyringPassword().value_or(QString()), expected.password);
    // The settings file keeps no connection, old keys or new.
    Store store;
    for (const char *settingKey : { "api/url", "api/username", "user/name", "api/password" })
        QVERIFY2(!store.contains(QLatin1String(settingKey)), settingKey);
}

// The dialog's widgets, found by their object names.
struct Form
{
    explicit Form(SettingsDialog &dialog)
        : url(dialog.findChild<QLineEdit *>(QStringLiteral("urlEdit")))
        , username(dialog.findChild<QLineEdit *>(QStringLiteral("usernameEdit")))
        , password(dialog.findChild<QLineEdit *>(QStringLiteral("passwordEdit")))
        , displayName(dialog.findChild<QLineEdit *>(QStringLiteral("displayNameEdit")))
        , testButton(dialog.findChild<QPushButton *>(QStringLiteral("testButton")))
        , buttons(dialog.findChild<QDialogButtonBox *>())
    { }

    bool isComplete() const
    {
        return url && username && password && displayName && testButton && buttons
            && buttons->button(QDialogButtonBox::Ok) && buttons->button(QDialogButtonBox::Cancel);
    }

    void fill(const Values &settings)
    {
        url->setText(settings.url);
        username->setText(settings.username);
        password->setText(settings.password);
        displayName->setText(settings.displayName);
    }

    Values shown() const
    {
        return values(url->text(), username->text(), password->text(), displayName->text());
    }

    QLineEdit *url;
    QLineEdit *username;
    QLineEdit *password;
    QLineEdit *displayName;
    QPushButton *testButton;
    QDialogButtonBox *buttons;
};

void compareSettings(const Values &actual, const Values &expected)
{
    QCOMPARE(actual.url, expected.url);
    QCOMPARE(actual.username, expected.username);
    QCOMPARE(actual.password, expected.password);
    QCOMPARE(actual.displayName, expected.displayName);
}

// The keyring library stays on the first session bus it used for the life of the process,
// so a case without a keyring runs the current test function again in a child process of
// this test whose session bus address leads nowhere: no Secret Service can answer there.
void runWithoutKeyring()
{
    QTemporaryDir nowhere;
    QVERIFY(nowhere.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(noKeyringVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("no-bus")));
    environment.remove(QStringLiteral("QUILLMATE_TEST_KEYRING_BUS"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The current row only, when the test has rows.
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char(':') + QString::fromUtf8(QTest::currentDataTag());
    child.start(QCoreApplication::applicationFilePath(), { name });
    QVERIFY2(child.waitForFinished(60000), qPrintable(child.errorString()));
    const QByteArray output = child.readAll();
    QVERIFY2(
        child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
}

} // namespace

void TestSettingsDialog::initTestCase()
{
    if (qEnvironmentVariableIsSet(noKeyringVariable))
        return;
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
}

void TestSettingsDialog::init()
{
    {
        Store store;
        store.clear();
        store.sync();
    }
    if (!qEnvironmentVariableIsSet(noKeyringVariable)) {
        QKeychain::DeletePasswordJob job(service);
        QVERIFY(runKeyringJob(job, true));
    }
    // What the previous test left known is forgotten, as at the program's next start.
    delete SitePasswords::shared();
    DatabaseManager::instance()->close();
    QFile::remove(storeFile());
    QVERIFY(DatabaseManager::instance()->initialize());
}

void TestSettingsDialog::cleanupTestCase()
{ }

void TestSettingsDialog::opening_showsTheStoredValues_data()
{
    QTest::addColumn<Values>("stored");
    QTest::addColumn<QString>("clearTextPassword"); // left in the settings by an older version

    QTest::newRow("first run") << Values() << QString();
    QTest::newRow("stored values") << storedValues << QString();
    QTest::newRow("clear-text password of an older version")
        << values(storedValues.url, storedValues.username, QString(), storedValues.displayName)
        << QStringLiteral("from-an-older-version");
}

void TestSettingsDialog::opening_showsTheStoredValues()
{
    QFETCH(Values, stored);
    QFETCH(QString, clearTextPassword);
    if (stored.password.isEmpty()) {
        QVERIFY(DatabaseManager::instance()->updateSite(
            Site(1, stored.url, stored.username, stored.displayName)));
    } else {
        QVERIFY(storeDirectly(stored));
    }
    if (!clearTextPassword.isEmpty())
        Store().setValue(QStringLiteral("api/password"), clearTextPassword);
    MessageBoxHelper boxes;

    SettingsDialog dialog;
    dialog.show();

    Form form(dialog);
    QVERIFY(form.isComplete());
    Values expected = stored;
    if (!clearTextPassword.isEmpty())
        expected.password = clearTextPassword;
    // The password comes once the keyring has answered.
    QTRY_COMPARE(form.password->text(), expected.password);
    compareSettings(form.shown(), expected);
    QCOMPARE(form.password->echoMode(), QLineEdit::Password);
    QCOMPARE(boxes.seen(), QList<MessageBoxHelper::Box>());
}

void TestSettingsDialog::ok_savesTheFieldsAsTyped_data()
{
    QTest::addColumn<Values>("typed");

    QTest::newRow("all fields empty") << Values();
    QTest::newRow("padded and non-ASCII values, kept as typed")
        << values(QStringLiteral(" https://博客.example.org/blog "), QStringLiteral(" 编辑 "),
               QStringLiteral(" 密码 with spaces "), QStringLiteral("  小明  "));
}

void TestSettingsDialog::ok_savesTheFieldsAsTyped()
{
    QFETCH(Values, typed);
    QVERIFY(storeDirectly(storedValues));
    MessageBoxHelper boxes;
    SettingsDialog dialog;
    dialog.show();
    Form form(dialog);
    QVERIFY(form.isComplete());

    form.fill(typed);
    form.buttons->button(QDialogButtonBox::Ok)->click();

    // Said once the keyring has the password.
    QTRY_COMPARE(boxes.seen(),
        QList<MessageBoxHelper::Box> { MessageBoxHelper::information(savedTitle, savedText) });
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    compareStored(typed);
    if (QTest::currentTestFailed())
        return;
    if (!typed.password.isEmpty())
        QVERIFY2(!settingsFileMentions(typed.password), "the password was written in clear");
}

void TestSettingsDialog::cancel_keepsTheStoredValues()
{
    QVERIFY(storeDirectly(storedValues));
    MessageBoxHelper boxes;
    SettingsDialog dialog;
    dialog.show();
    Form form(dialog);
    QVERIFY(form.isComplete());

    form.fill(values(QStringLiteral("https://other.example.org"), QStringLiteral("other-user"),
        QStringLiteral("other-pass"), QStringLiteral("别的名字")));
    form.buttons->button(QDialogButtonBox::Cancel)->click();

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(boxes.seen(), QList<MessageBoxHelper::Box>());
    compareStored(storedValues);
}

void TestSettingsDialog::ok_whenTheKeyringRefusesThePassword_warnsInsteadOfSayingSaved()
{
    if (!qEnvironmentVariableIsSet(noKeyringVariable)) {
        runWithoutKeyring();
        return;
    }

    const Values typed = values(QStringLiteral("https://blog.example.org"),
        QStringLiteral("editor"), QStringLiteral("typed-this-run"), QStringLiteral("小明"));
    MessageBoxHelper boxes;
    SettingsDialog dialog;
    dialog.show();
    Form form(dialog);
    QVERIFY(form.isComplete());

    form.fill(typed);
    form.buttons->button(QDialogButtonBox::Ok)->click();

    QTRY_COMPARE(boxes.seen(),
        QList<MessageBoxHelper::Box> { MessageBoxHelper::warning(QStringLiteral("设置未能完全保存"),
            QStringLiteral("无法将密码安全地保存到系统密钥环，密码只在本次运行中保留，"
                           "下次启动时可能需要重新输入。")) });
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const std::optional<Site> site = DatabaseManager::instance()->site(1);
    QVERIFY(site);
    QCOMPARE(site->getAddress(), typed.url);
    QCOMPARE(site->getUsername(), typed.username);
    QCOMPARE(site->getDisplayName(), typed.displayName);
    QVERIFY2(!settingsFileMentions(typed.password), "the password was written in clear");
    // The remote actions of this run still have it.
    QCOMPARE(SitePasswords::shared()->password(1), typed.password);
}

void TestSettingsDialog::testConnection_withAMissingField_warnsAndSendsNothing_data()
{
    QTest::addColumn<QString>("missing");

    QTest::newRow("no address") << QStringLiteral("urlEdit");
    QTest::newRow("no user name") << QStringLiteral("usernameEdit");
    QTest::newRow("no password") << QStringLiteral("passwordEdit");
}

void TestSettingsDialog::testConnection_withAMissingField_warnsAndSendsNothing()
{
    QFETCH(QString, missing);
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(200, R"({"id":1})"));
    MessageBoxHelper boxes;
    SettingsDialog dialog;
    dialog.show();
    Form form(dialog);
    QVERIFY(form.isComplete());
    form.fill(values(server.baseUrl(), QStringLiteral("editor"), QStringLiteral("pw"), QString()));
    auto *field = dialog.findChild<QLineEdit *>(missing);
    const QString kept = field->text();
    field->clear();

    form.testButton->click();

    QCOMPARE(boxes.seen(),
        QList<MessageBoxHelper::Box> { MessageBoxHelper::warning(
            QStringLiteral("输入错误"), QStringLiteral("请输入所有必填字段。")) });
    QVERIFY(form.testButton->isEnabled());

    // With the field filled in, a second test goes through; had the first one sent anything,
    // the server would have seen two requests by the time this one is answered.
    field->setText(kept);
    form.testButton->click();
    QTRY_COMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen().at(1), MessageBoxHelper::information(successTitle, successText));
    QCOMPARE(server.requestCount(), 1);
}

void TestSettingsDialog::testConnection_repeated_showsOneResultBoxPerTest_data()
{
    QTest::addColumn<QList<bool>>("outcomes"); // true: the site knows the user

    QTest::newRow("success, then failure") << QList<bool> { true, false };
    QTest::newRow("failure, then success") << QList<bool> { false, true };
    QTest::newRow("failure twice") << QList<bool> { false, false };
    QTest::newRow("success twice") << QList<bool> { true, true };
}

void TestSettingsDialog::testConnection_repeated_showsOneResultBoxPerTest()
{
    QFETCH(QList<bool>, outcomes);
    TestServer server;
    QVERIFY(server.listen());
    QVERIFY(storeDirectly(storedValues));
    MessageBoxHelper boxes;
    SettingsDialog dialog;
    dialog.show();
    Form form(dialog);
    QVERIFY(form.isComplete());
    // The test uses what is typed, not what is stored; the display name is not needed.
    form.fill(values(
        server.baseUrl(), QStringLiteral("typed-user"), QStringLiteral("typed-pass"), QString()));
    const QUrl root(server.baseUrl());
    const Box refused = MessageBoxHelper::critical(QStringLiteral("连接失败"),
        QStringLiteral("API连接测试失败：站点 %1:%2 不接受这个用户名和应用程序密码（HTTP 401）。"
                       "请检查用户名和应用程序密码是否填写正确；如果都没有错，可能是这个用户无权"
                       "进行此操作。\n错误信息: Sorry, you are not allowed to do that.")
            .arg(root.host())
            .arg(root.port()));

    QList<MessageBoxHelper::Box> expected;
    for (const bool succeeds : outcomes) {
        server.enqueue(succeeds
                ? TestServer::Response::held(200, R"({"id":3,"name":"typed-user"})")
                : TestServer::Response::held(401,
                    R"({"code":"rest_forbidden","message":"Sorry, you are not allowed to do that."})"));

        form.testButton->click();

        // One test at a time: the button stays off until the answer is in.
        QTRY_COMPARE(server.heldCount(), 1);
        QVERIFY(!form.testButton->isEnabled());
        // Each test has a client of its own for the connection typed in.
        const QList<WordPressAPI *> clients = dialog.findChildren<WordPressAPI *>();
        QVERIFY(!clients.isEmpty());
        QCOMPARE(clients.constLast()->connection().username, QStringLiteral("typed-user"));
        server.releaseHeld();
        expected.append(
            succeeds ? MessageBoxHelper::information(successTitle, successText) : refused);
        QTRY_COMPARE(boxes.seen(), expected);
        // The site's error text is shown as it is, never rendered as rich text.
        if (!succeeds)
            QCOMPARE(boxes.seen().constLast().textFormat, Qt::PlainText);
        QTRY_VERIFY(form.testButton->isEnabled());
    }

    QCOMPARE(server.requestCount(), int(outcomes.size()));
    for (const TestServer::Request &request : server.requests()) {
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QStringLiteral("/wp-json/wp/v2/users/me"));
        QCOMPARE(request.header("Authorization"),
            QByteArray("Basic ") + QByteArray("typed-user:typed-pass").toBase64());
    }
    // Testing saves nothing.
    compareStored(storedValues);
    QVERIFY(dialog.isVisible());
}

void TestSettingsDialog::testConnection_saysWhatWentWrong_data()
{
    QTest::addColumn<TestServer::Response>("response");
    QTest::addColumn<QString>("message"); // empty: success; %1 the site, %2 its root address

    QTest::newRow("right user name and password")
        << TestServer::Response::json(200, R"({"id":1,"name":"editor"})") << QString();
    QTest::newRow("wrong application password") << TestServer::Response::json(401,
        R"({"code":"incorrect_password","message":"提供的密码不正确。","data":{"status":401}})")
                                                << QStringLiteral(
                                                       "站点 %1 "
                                                       "不接受这个用户名和应用程序密码（HTTP "
                                                       "401）。请检查用户名和应用程序"
                                                       "密码是否填写正确；如果都没有错，可能是这个"
                                                       "用户无权进行此操作。\n"
                                                       "错误信息: 提供的密码不正确。");
    QTest::newRow("user who may not")
        << TestServer::Response::json(403,
               R"({"code":"rest_forbidden","message":"Sorry, you are not allowed to do that."})")
        << QStringLiteral(
               "站点 %1 不接受这个用户名和应用程序密码（HTTP 403）。请检查用户名和应用程序"
               "密码是否填写正确；如果都没有错，可能是这个用户无权进行此操作。\n"
               "错误信息: Sorry, you are not allowed to do that.");
    QTest::newRow("no REST API at the address")
        << TestServer::Response::text(404, "text/html", "<html><body>Not Found</body></html>")
        << QStringLiteral("%2/wp-json/wp/v2/users/me 上没有 WordPress REST API（HTTP 404）。"
                          "请填写站点的根地址，例如 %2");
    QTest::newRow("a web page instead of the API")
        << TestServer::Response::text(200, "text/html", "<!DOCTYPE html><html>博客首页</html>")
        << QStringLiteral("%2/wp-json/wp/v2/users/me 的回答不是 WordPress REST API 的回答。"
                          "请填写站点的根地址，例如 %2");
    QTest::newRow("JSON that is no user")
        << TestServer::Response::json(200, "[]")
        << QStringLiteral("%2/wp-json/wp/v2/users/me 的回答不是 WordPress REST API 的回答。"
                          "请填写站点的根地址，例如 %2");
}

// The test asks the site who the typed user is, which only the right credentials answer, and
// says which of the causes it met.
void TestSettingsDialog::testConnection_saysWhatWentWrong()
{
    QFETCH(TestServer::Response, response);
    QFETCH(QString, message);
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(response);
    QVERIFY(storeDirectly(storedValues));
    MessageBoxHelper boxes;
    SettingsDialog dialog;
    dialog.show();
    Form form(dialog);
    QVERIFY(form.isComplete());
    form.fill(values(
        server.baseUrl(), QStringLiteral("typed-user"), QStringLiteral("typed-pass"), QString()));

    form.testButton->click();

    QTRY_COMPARE(boxes.seen().size(), 1);
    const QUrl root(server.baseUrl());
    const QString site = QStringLiteral("%1:%2").arg(root.host()).arg(root.port());
    QCOMPARE(boxes.seen().constFirst(),
        message.isEmpty() ? MessageBoxHelper::information(successTitle, successText)
                          : MessageBoxHelper::critical(QStringLiteral("连接失败"),
                              QStringLiteral("API连接测试失败：")
                                  + QString(message)
                                        .replace(QLatin1String("%1"), site)
                                        .replace(QLatin1String("%2"), server.baseUrl())));
    // The site's words are shown as the text they are, never rendered.
    if (!message.isEmpty())
        QCOMPARE(boxes.seen().constFirst().textFormat, Qt::PlainText);
    QCOMPARE(server.requestCount(), 1);
    const TestServer::Request request = server.requests().constFirst();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/wp-json/wp/v2/users/me"));
    QCOMPARE(request.header("Authorization"),
        QByteArray("Basic ") + QByteArray("typed-user:typed-pass").toBase64());
    QTRY_VERIFY(form.testButton->isEnabled());
    // Testing saves nothing, whatever the answer.
    compareStored(storedValues);
}

void TestSettingsDialog::opening_whenThePasswordCannotBeRead_saysSoAndOkKeepsIt_data()
{
    QTest::addColumn<QString>("typed"); // typed into the empty password field before OK

    QTest::newRow("nothing typed") << QString();
    QTest::newRow("a new password typed") << QStringLiteral("new-pass");
}

// A keyring that fails or answers too late (a locked one whose prompt the user answers after
// the wait) leaves the field empty. OK must not turn that into "no password" and delete it.
void TestSettingsDialog::opening_whenThePasswordCannotBeRead_saysSoAndOkKeepsIt()
{
    QFETCH(QString, typed);
    if (!qEnvironmentVariableIsSet(noKeyringVariable)) {
        runWithoutKeyring();
        return;
    }

    QVERIFY(DatabaseManager::instance()->updateSite(
        Site(1, storedValues.url, storedValues.username, QString())));
    MessageBoxHelper boxes;
    SettingsDialog dialog;
    dialog.show();
    Form form(dialog);
    QVERIFY(form.isComplete());
    auto *note = dialog.findChild<QLabel *>(QStringLiteral("passwordNote"));
    QVERIFY(note);

    QTRY_VERIFY(note->isVisible());
    QCOMPARE(note->text(),
        QStringLiteral("无法从系统密钥环读取已保存的密码。留空将保留原密码，输入新密码则替换它。"));
    QCOMPARE(form.password->text(), QString());
    QCOMPARE(form.password->placeholderText(), QStringLiteral("未能读取已保存的密码"));

    form.password->setText(typed);
    LogCapture log;
    form.buttons->button(QDialogButtonBox::Ok)->click();

    QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
    if (typed.isEmpty()) {
        // Nothing was asked of the keyring, so nothing in it can have been deleted.
        QVERIFY(log.contains(QStringLiteral("密码未能读取，保持不变")));
        QCOMPARE(log.linesStartingWith(QStringLiteral("密码只保留在内存中")), QStringList());
        QCOMPARE(boxes.seen(),
            QList<MessageBoxHelper::Box> { MessageBoxHelper::information(savedTitle, savedText) });
    } else {
        // A typed password is saved as ever: here the keyring cannot take it either.
        QTRY_COMPARE(boxes.seen().size(), 1);
        QCOMPARE(log.linesStartingWith(QStringLiteral("密码未能读取")), QStringList());
        QCOMPARE(boxes.seen().at(0).title, QStringLiteral("设置未能完全保存"));
        QCOMPARE(SitePasswords::shared()->password(1), typed);
    }
}

void TestSettingsDialog::refusedAddress_isShownAndNeitherSavedNorTried_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");

    const QString needsHttps
        = QStringLiteral("为保护密码，站点地址必须使用 https://。只有本机上的"
                         "开发站点（localhost、127.0.0.1、::1）可以使用 http://。");
    QTest::newRow("plain http to another host")
        << QStringLiteral("http://blog.example.org") << needsHttps;
    QTest::newRow("user and password in the address")
        << QStringLiteral("https://editor:typed-pass@blog.example.org")
        << QStringLiteral("站点地址中不能包含用户名或密码，请分别填写在“用户名”和“密码”栏中。");
    QTest::newRow("file address")
        << QStringLiteral("file:///etc/passwd")
        << QStringLiteral("不支持以 file: 开头的站点地址，请使用 https:// 开头的地址。");
}

void TestSettingsDialog::refusedAddress_isShownAndNeitherSavedNorTried()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);
    QVERIFY(storeDirectly(storedValues));
    MessageBoxHelper boxes;
    SettingsDialog dialog;
    dialog.show();
    Form form(dialog);
    QVERIFY(form.isComplete());
    form.fill(values(
        address, QStringLiteral("editor"), QStringLiteral("typed-pass"), QStringLiteral("小明")));

    form.testButton->click();
    form.buttons->button(QDialogButtonBox::Ok)->click();

    const MessageBoxHelper::Box refused
        = MessageBoxHelper::warning(QStringLiteral("站点地址不可用"), reason);
    QCOMPARE(boxes.seen(), (QList<MessageBoxHelper::Box> { refused, refused }));
    QVERIFY(form.testButton->isEnabled());
    QVERIFY(dialog.isVisible());
    compareStored(storedValues);
    QVERIFY(!TestEnv::settingsFileMentions(QStringLiteral("typed-pass")));
    // Nothing was started: no client was made for the refused address.
    QVERIFY(dialog.findChildren<WordPressAPI *>().isEmpty());
}

void TestSettingsDialog::changedAddress_emptiesThePasswordField_data()
{
    QTest::addColumn<bool>("beforeTheKeyringAnswers");

    QTest::newRow("password shown, then the address changed") << false;
    QTest::newRow("address changed while the password is being read") << true;
}

// A password belongs to the address it was stored with: the dialog neither shows it beside
// another address nor keeps it for one.
void TestSettingsDialog::changedAddress_emptiesThePasswordField()
{
    QFETCH(bool, beforeTheKeyringAnswers);
    QVERIFY(storeDirectly(storedValues));
    MessageBoxHelper boxes;
    SettingsDialog dialog;
    dialog.show();
    Form form(dialog);
    QVERIFY(form.isComplete());
    if (!beforeTheKeyringAnswers)
        QTRY_COMPARE(form.password->text(), storedValues.password);

    form.url->setText(QStringLiteral("https://elsewhere.example.org"));

    QCOMPARE(form.password->text(), QString());
    // The keyring's answer, late or not, does not bring it back.
    QTRY_COMPARE(SitePasswords::shared()->state(1), SitePasswords::State::Known);
    QCOMPARE(SitePasswords::shared()->password(1), storedValues.password);
    QCOMPARE(form.password->text(), QString());

    form.buttons->button(QDialogButtonBox::Ok)->click();

    QTRY_COMPARE(boxes.seen(),
        QList<MessageBoxHelper::Box> { MessageBoxHelper::information(savedTitle, savedText) });
    compareStored(values(QStringLiteral("https://elsewhere.example.org"), storedValues.username,
        QString(), storedValues.displayName));
    QCOMPARE(SitePasswords::shared()->password(1), QString());
}

// A second profile on the same keyring: its first site has no address yet, but the keyring
// holds the other profile's password under that site's key.
void TestSettingsDialog::siteWithoutAddress_neitherShowsNorKeepsAStoredPassword()
{
    QVERIFY(storeDirectly(values(QString(), QString(), storedValues.password, QString())));
    MessageBoxHelper boxes;
    SettingsDialog dialog;
    dialog.show();
    Form form(dialog);
    QVERIFY(form.isComplete());

    QCOMPARE(form.password->text(), QString());
    // Not even asked for: nothing can come late.
    QCOMPARE(SitePasswords::shared()->state(1), SitePasswords::State::Unread);
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("passwordNote"))->isVisible());

    form.url->setText(QStringLiteral("https://elsewhere.example.org"));
    form.username->setText(QStringLiteral("editor"));
    form.buttons->button(QDialogButtonBox::Ok)->click();

    QTRY_COMPARE(boxes.seen(),
        QList<MessageBoxHelper::Box> { MessageBoxHelper::information(savedTitle, savedText) });
    // The new address is stored without the password that was never its own.
    compareStored(values(
        QStringLiteral("https://elsewhere.example.org"), QStringLiteral("editor"), QString(), {}));
    QCOMPARE(SitePasswords::shared()->password(1), QString());
}

void TestSettingsDialog::defaultFormat_isShownAndKeptOnlyWhenSaved_data()
{
    QTest::addColumn<QString>("stored"); // the setting as the dialog opens; empty: never set
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("adding"); // OK adds a site instead of editing the shown one
    QTest::addColumn<QDialogButtonBox::StandardButton>("button");
    QTest::addColumn<QString>("kept");

    QTest::newRow("never set, Markdown chosen, OK")
        << QString() << "HTML" << "Markdown" << false << QDialogButtonBox::Ok << "markdown";
    QTest::newRow("Markdown, HTML chosen, OK")
        << "markdown" << "Markdown" << "HTML" << false << QDialogButtonBox::Ok << "html";
    QTest::newRow("chosen while adding a site, OK")
        << "html" << "HTML" << "Markdown" << true << QDialogButtonBox::Ok << "markdown";
    QTest::newRow("chosen, then Cancel")
        << "html" << "HTML" << "Markdown" << false << QDialogButtonBox::Cancel << "html";
}

// The format new posts start in is the editor's setting; the dialog shows it and changes it
// with the rest of its fields.
void TestSettingsDialog::defaultFormat_isShownAndKeptOnlyWhenSaved()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, chosen);
    QFETCH(bool, adding);
    QFETCH(QDialogButtonBox::StandardButton, button);
    QFETCH(QString, kept);
    // Without an organisation Qt keeps no settings file at all; the program names one.
    const OrganisationNamed named(QStringLiteral("Larkspire"));
    const QString key = QLatin1String(PostEditor::contentFormatKey);
    QSettings().remove(key);
    if (!stored.isEmpty())
        QSettings().setValue(key, stored);
    QVERIFY(storeDirectly(storedValues));
    MessageBoxHelper boxes;
    SettingsDialog dialog;
    dialog.show();
    Form form(dialog);
    QVERIFY(form.isComplete());
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("defaultFormatCombo"));
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), shown);

    if (adding) {
        dialog.startAddingSite();
        form.fill(values(QStringLiteral("https://second.example.org"), QStringLiteral("editor"),
            QStringLiteral("second-pass"), QStringLiteral("第二个")));
    }
    combo->setCurrentText(chosen);
    form.buttons->button(button)->click();

    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(QSettings().value(key).toString(), kept);
    QCOMPARE(PostSettings::contentFormatWord(PostEditor::defaultContentFormat()), kept);
    QCOMPARE(boxes.seen().size(), button == QDialogButtonBox::Ok ? 1 : 0);
}

// A settings file that cannot be written stops OK before the site is touched: one box says
// why, the dialog stays open with what was typed.
void TestSettingsDialog::defaultFormat_unwritable_savesNothing()
{
    QVERIFY(storeDirectly(storedValues));
    const OrganisationNamed unnamed { QString() }; // Qt then refuses every write
    MessageBoxHelper boxes;
    SettingsDialog dialog;
    dialog.show();
    Form form(dialog);
    QVERIFY(form.isComplete());
    form.fill(values(QStringLiteral("https://other.example.org"), QStringLiteral("other-user"),
        QStringLiteral("other-pass"), QStringLiteral("别的名字")));
    dialog.findChild<QComboBox *>(QStringLiteral("defaultFormatCombo"))
        ->setCurrentText(QStringLiteral("Markdown"));
    form.buttons->button(QDialogButtonBox::Ok)->click();

    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().constFirst().title, QStringLiteral("设置未能保存"));
    QVERIFY2(boxes.seen().constFirst().text.startsWith(QStringLiteral("无法写入设置文件：")),
        qPrintable(boxes.seen().constFirst().text));
    QVERIFY(dialog.isVisible());
    QCOMPARE(form.url->text(), QStringLiteral("https://other.example.org"));
    compareStored(storedValues);
}

QUILLMATE_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
