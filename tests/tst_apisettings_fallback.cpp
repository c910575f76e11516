#include "logcapture.h"
#include "settings/apisettings.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// ApiSettings when the keyring cannot help: first on a private session bus with no Secret
// Service at all, then with a Secret Service that owns its bus name but never answers.
// The cases run in this order, in one process, because the keyring library binds to the
// session bus of the first call for the life of the process.
class TestApiSettingsFallback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void load_withoutKeyring_givesEmptyValuesAndSaysWhy();
    void load_withoutKeyring_keepsAClearTextPasswordInPlace();
    void save_withoutKeyring_keepsThePasswordInMemoryOnly();
    void save_withUnwritableSettingsFile_saysSo();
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

ApiSettings someSettings(const QString &password)
{
    ApiSettings settings;
    settings.url = QStringLiteral("https://blog.example.org");
    settings.username = QStringLiteral("editor");
    settings.password = password;
    settings.displayName = QStringLiteral("小明");
    return settings;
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

void TestApiSettingsFallback::load_withoutKeyring_givesEmptyValuesAndSaysWhy()
{
    const ApiSettings settings = ApiSettings::load();

    QCOMPARE(settings.url, QString());
    QCOMPARE(settings.username, QString());
    QCOMPARE(settings.password, QString());
    QCOMPARE(settings.displayName, QString());
    QCOMPARE(ApiSettings::lastError(), readFailed);
    QVERIFY(settings.passwordUnknown);
}

void TestApiSettingsFallback::load_withoutKeyring_keepsAClearTextPasswordInPlace()
{
    {
        Store store;
        store.setValue(QStringLiteral("api/password"), QStringLiteral("from-an-older-version"));
    }

    const ApiSettings loaded = ApiSettings::load();
    QCOMPARE(loaded.password, QStringLiteral("from-an-older-version"));
    QVERIFY(!loaded.passwordUnknown);

    QCOMPARE(ApiSettings::lastError(), readFailed);
    QCOMPARE(Store().value(QStringLiteral("api/password")).toString(),
        QStringLiteral("from-an-older-version"));
}

void TestApiSettingsFallback::save_withoutKeyring_keepsThePasswordInMemoryOnly()
{
    {
        Store store;
        store.setValue(QStringLiteral("api/password"), QStringLiteral("from-an-older-version"));
    }
    const QString password = QStringLiteral("typed-this-run");

    QVERIFY(!ApiSettings::save(someSettings(password)));

    QCOMPARE(ApiSettings::lastError(), notStored);
    Store store;
    QCOMPARE(store.value(QStringLiteral("api/url")).toString(),
        QStringLiteral("https://blog.example.org"));
    QCOMPARE(store.value(QStringLiteral("api/username")).toString(), QStringLiteral("editor"));
    QCOMPARE(store.value(QStringLiteral("user/name")).toString(), QStringLiteral("小明"));
    QVERIFY2(!TestEnv::settingsFileMentions(password), "the password was written in clear");
    // Only the keyring may take the place of the old clear-text copy.
    QCOMPARE(store.value(QStringLiteral("api/password")).toString(),
        QStringLiteral("from-an-older-version"));

    const ApiSettings loaded = ApiSettings::load();
    QCOMPARE(loaded.password, password);
    QVERIFY(!loaded.passwordUnknown);
    QCOMPARE(ApiSettings::lastError(), readFailed + QLatin1Char('\n') + notStored);
    QVERIFY2(!logMentions(*log, password), "the password was written to the log");
}

void TestApiSettingsFallback::save_withUnwritableSettingsFile_saysSo()
{
    const QString fileName = Store().fileName();
    const QString folder = QFileInfo(fileName).absolutePath();
    // A plain file where the settings folder belongs defeats even root.
    QVERIFY(QDir(folder).removeRecursively());
    {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    const bool saved = ApiSettings::save(someSettings(QStringLiteral("pw")));
    const QString error = ApiSettings::lastError();
    QVERIFY(QFile::remove(folder));

    QVERIFY(!saved);
    QCOMPARE(error,
        QStringLiteral("无法写入设置文件：%1").arg(fileName) + QLatin1Char('\n') + notStored);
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

    // Our own bound must end the wait: the D-Bus timeout (25 s) would log the library's error.
    const ApiSettings loaded = ApiSettings::load();
    QVERIFY(log->contains(QStringLiteral("密钥环没有在规定时间内响应，等待毫秒数: 5000")));
    QCOMPARE(log->linesStartingWith(QStringLiteral("密钥环错误:")), QStringList());
    QCOMPARE(ApiSettings::lastError(), readFailed + QLatin1Char('\n') + notStored);
    QCOMPARE(loaded.password, QStringLiteral("pw"));

    // The unanswered call still blocks the keyring: later calls must not queue behind it.
    log->clear();
    QVERIFY(!ApiSettings::save(someSettings(QStringLiteral("typed-later"))));
    QVERIFY(log->contains(QStringLiteral("密钥环的上一个请求仍未完成，本次不再等待")));
    QCOMPARE(ApiSettings::lastError(), notStored);
    QCOMPARE(ApiSettings::load().password, QStringLiteral("typed-later"));
    QVERIFY(!TestEnv::settingsFileMentions(QStringLiteral("typed-later")));
}

QUILLMATE_TEST_MAIN(TestApiSettingsFallback)
#include "tst_apisettings_fallback.moc"
