#include "logcapture.h"
#include "settings/apisettings.h"
#include "settings/sitepasswords.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The sites' passwords and settings when the keyring cannot help: first on a private session bus
// with no Secret Service at all, then with a Secret Service that owns its bus name but never
// answers. The cases run in this order, in one process, because the keyring library binds to the
// session bus of the first call for the life of the process.
class TestApiSettingsFallback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void read_withoutKeyring_saysWhyAndMayBeTriedAgain();
    void read_withoutKeyring_keepsAClearTextPasswordInPlace();
    void store_withoutKeyring_keepsThePasswordInMemoryOnly();
    void selectSite_withUnwritableSettingsFile_saysSo();
    void keyringThatNeverAnswers_isGivenUpAndLeftAlone();

private:
    QTemporaryDir busDir;
    QProcess bus;
    QProcess silentService;
    std::unique_ptr<LogCapture> log;
};

namespace {

const QString readFailed = QStringLiteral("无法从系统密钥环读取密码。");
const QString notStored = QStringLiteral(
    "无法将密码安全地保存到系统密钥环，密码只在本次运行中保留，下次启动时可能需要重新输入。");

class Store : public QSettings
{
public:
    Store()
        : QSettings(QStringLiteral("Larkspire"), QStringLiteral("Quillmate"))
    { }
};

// A session bus that knows no services, so nothing is started on demand when the keyring
// library asks for org.freedesktop.secrets.
const char bareBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Owns org.freedesktop.secrets on the given bus and then never reads from the bus again,
// so every call to it stays unanswered until the caller's D-Bus timeout.
const char silentServiceScript[] = R"(
import ctypes, sys
dbus = ctypes.CDLL("libdbus-1.so.3")
dbus.dbus_connection_open_private.restype = ctypes.c_void_p
dbus.dbus_connection_open_private.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
dbus.dbus_bus_register.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
dbus.dbus_bus_request_name.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint,
                                       ctypes.c_void_p]
error = ctypes.create_string_buffer(256)
dbus.dbus_error_init(error)
connection = dbus.dbus_connection_open_private(sys.argv[1].encode(), error)
if not connection or not dbus.dbus_bus_register(connection, error):
    sys.exit("cannot join the bus")
DO_NOT_QUEUE, PRIMARY_OWNER = 4, 1
if dbus.dbus_bus_request_name(connection, b"org.freedesktop.secrets", DO_NOT_QUEUE,
                              error) != PRIMARY_OWNER:
    sys.exit("cannot own org.freedesktop.secrets")
print("ready", flush=True)
sys.stdin.read()
)";

bool logMentions(const LogCapture &log, const QString &password)
{
    for (const QString &line : log.lines()) {
        if (line.contains(password))
            return true;
    }
    return false;
}

} // namespace

void TestApiSettingsFallback::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed (Debian package dbus), so no private bus can start.");
    QVERIFY(busDir.isValid());
    const QString configPath = busDir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QString::fromLatin1(bareBusConfig).arg(busDir.path()).toUtf8());
    config.close();

    bus.start(daemon,
        { QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1") });
    QVERIFY2(bus.waitForStarted(), qPrintable(bus.errorString()));
    QVERIFY2(bus.waitForReadyRead(10000), bus.readAllStandardError().constData());
    const QByteArray address = bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Before the first keyring call, which binds the process to this bus for good.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

void TestApiSettingsFallback::init()
{
    Store store;
    store.clear();
    store.sync();
    log.reset();
    log = std::make_unique<LogCapture>();
}

void TestApiSettingsFallback::cleanupTestCase()
{
    // Stopped here, while the test log still listens: QProcess complains when destroyed
    // with its process running.
    for (QProcess *process : { &silentService, &bus }) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
    }
}

void TestApiSettingsFallback::read_withoutKeyring_saysWhyAndMayBeTriedAgain()
{
    SitePasswords passwords;
    QSignalSpy unreadable(&passwords, &SitePasswords::unreadable);
    QSignalSpy ready(&passwords, &SitePasswords::ready);

    passwords.read(1);

    QVERIFY(unreadable.wait(10000));
    QCOMPARE(unreadable.constFirst(), (QVariantList { 1, readFailed }));
    QCOMPARE(ready.size(), 0);
    // Nothing is taken for the password: the next action asks the keyring again.
    QCOMPARE(passwords.state(1), SitePasswords::State::Unread);
    QCOMPARE(passwords.password(1), QString());
    passwords.read(1);
    QCOMPARE(passwords.state(1), SitePasswords::State::Reading);
    QVERIFY(unreadable.wait(10000));
}

void TestApiSettingsFallback::read_withoutKeyring_keepsAClearTextPasswordInPlace()
{
    Store().setValue(QStringLiteral("api/password"), QStringLiteral("from-an-older-version"));
    SitePasswords passwords;
    QSignalSpy ready(&passwords, &SitePasswords::ready);

    passwords.read(1);

    QVERIFY(ready.wait(10000));
    QCOMPARE(passwords.password(1), QStringLiteral("from-an-older-version"));
    QCOMPARE(Store().value(QStringLiteral("api/password")).toString(),
        QStringLiteral("from-an-older-version"));
}

void TestApiSettingsFallback::store_withoutKeyring_keepsThePasswordInMemoryOnly()
{
    Store().setValue(QStringLiteral("api/password"), QStringLiteral("from-an-older-version"));
    const QString password = QStringLiteral("typed-this-run");
    SitePasswords passwords;
    QSignalSpy stored(&passwords, &SitePasswords::stored);

    passwords.store(1, password);

    QVERIFY(stored.wait(10000));
    QCOMPARE(stored.constFirst(), (QVariantList { 1, notStored }));
    QVERIFY2(!TestEnv::settingsFileMentions(password), "the password was written in clear");
    // Only the keyring may take the place of the old clear-text copy.
    QCOMPARE(Store().value(QStringLiteral("api/password")).toString(),
        QStringLiteral("from-an-older-version"));
    // The remote actions of this run still have it.
    QCOMPARE(passwords.state(1), SitePasswords::State::Known);
    QCOMPARE(passwords.password(1), password);
    QVERIFY2(!logMentions(*log, password), "the password was written to the log");
}

void TestApiSettingsFallback::selectSite_withUnwritableSettingsFile_saysSo()
{
    const QString fileName = Store().fileName();
    const QString folder = QFileInfo(fileName).absolutePath();
    // A plain file where the settings folder belongs defeats even root.
    QVERIFY(QDir(folder).removeRecursively());
    {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    const bool saved = ApiSettings::setSelectedSite(2);
    const QString error = ApiSettings::lastError();
    QVERIFY(QFile::remove(folder));

    QVERIFY(!saved);
    QCOMPARE(error, QStringLiteral("无法写入设置文件：%1").arg(fileName));
}

void TestApiSettingsFallback::keyringThatNeverAnswers_isGivenUpAndLeftAlone()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed, so the silent keyring service cannot run.");
    silentService.start(python,
        { QStringLiteral("-c"), QString::fromLatin1(silentServiceScript),
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") });
    QVERIFY2(
        silentService.waitForReadyRead(10000), silentService.readAllStandardError().constData());
    QCOMPARE(silentService.readLine().trimmed(), QByteArray("ready"));
    SitePasswords passwords;
    QSignalSpy unreadable(&passwords, &SitePasswords::unreadable);
    QSignalSpy stored(&passwords, &SitePasswords::stored);
    // The window goes on meanwhile: read() returns before the keyring has said anything.
    passwords.read(2);
    QCOMPARE(passwords.state(2), SitePasswords::State::Reading);
    QCOMPARE(unreadable.size(), 0);

    // Our own bound must end the wait: the D-Bus timeout (25 s) would log the library's error.
    QVERIFY(unreadable.wait(20000));
    QCOMPARE(unreadable.constFirst(), (QVariantList { 2, readFailed }));
    QVERIFY(log->contains(QStringLiteral("密钥环没有在规定时间内响应，等待毫秒数: 5000")));
    QCOMPARE(log->linesStartingWith(QStringLiteral("密钥环错误:")), QStringList());

    // The unanswered call still blocks the keyring: later calls must not queue behind it.
    log->clear();
    passwords.store(2, QStringLiteral("typed-later"));
    QVERIFY(stored.wait(1000));
    QCOMPARE(stored.constFirst(), (QVariantList { 2, notStored }));
    QVERIFY(log->contains(QStringLiteral("密钥环的上一个请求仍未完成，本次不再等待")));
    QCOMPARE(passwords.password(2), QStringLiteral("typed-later"));
    QVERIFY(!TestEnv::settingsFileMentions(QStringLiteral("typed-later")));
}

QUILLMATE_TEST_MAIN(TestApiSettingsFallback)
#include "tst_apisettings_fallback.moc"
