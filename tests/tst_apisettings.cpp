#include "logcapture.h"
#include "settings/apisettings.h"
#include "testenv.h"

#include <qt6keychain/keychain.h>

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

// ApiSettings against a real Secret Service: the throwaway keyring of scripts/with-keyring.
class TestApiSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void load_onFirstRun_givesFourEmptyStrings();
    void load_addressWithAPasswordFromAnOlderVersion_keepsItOutOfTheLog();
    void saveThenLoad_keepsThePasswordInTheKeyringOnly_data();
    void saveThenLoad_keepsThePasswordInTheKeyringOnly();
    void save_replacesThePreviousPassword();
    void save_withEmptyPassword_removesTheKeyringEntry();
    void save_withPasswordUnknown_leavesTheKeyringEntry_data();
    void save_withPasswordUnknown_leavesTheKeyringEntry();
    void save_removesALeftoverClearTextPassword();
    void load_movesAClearTextPasswordIntoTheKeyring();
    void load_withClearTextAndKeyringPassword_keepsTheKeyringOne();

    void sites_eachPasswordHasItsOwnKeyringEntry();
    void sites_settingsKeysHoldTheSelectedSiteOnly();
    void sites_clearTextPasswordBelongsToTheFirstSite();
    void removePassword_removesThatSitesEntryOnly();

private:
    std::unique_ptr<LogCapture> log;
};

namespace {

const QString service = QStringLiteral("Quillmate");
const QString key = QStringLiteral("api/password");
// The entry of a second site.
const QString secondKey = QStringLiteral("sites/2/password");

// The program's settings file.
class Store : public QSettings
{
public:
    Store()
        : QSettings(QStringLiteral("Larkspire"), QStringLiteral("Quillmate"))
    { }
};

struct KeyringEntry
{
    bool readable = false;
    std::optional<QString> password; // nullopt: the keyring holds no entry
};

// The entry as the keyring itself holds it, read without ApiSettings.
KeyringEntry keyringEntry(const QString &entryKey = key)
{
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(entryKey);
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    KeyringEntry entry;
    entry.readable = finished.wait(10000)
        && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
    if (entry.readable && job.error() == QKeychain::NoError)
        entry.password = job.textData();
    return entry;
}

std::optional<QString> keyringPassword(const QString &entryKey = key)
{
    const KeyringEntry entry = keyringEntry(entryKey);
    return entry.readable ? entry.password : std::optional<QString>(QStringLiteral("<unreadable>"));
}

bool writeKeyringEntry(const QString &password)
{
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(password);
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    return finished.wait(10000) && job.error() == QKeychain::NoError;
}

bool removeKeyringEntry(const QString &entryKey = key)
{
    QKeychain::DeletePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(entryKey);
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    return finished.wait(10000)
        && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
}

bool logMentions(const LogCapture &log, const QString &password)
{
    for (const QString &line : log.lines()) {
        if (line.contains(password))
            return true;
    }
    return false;
}

} // namespace

void TestApiSettings::initTestCase()
{
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
    QVERIFY2(
        keyringEntry().readable, "The throwaway keyring of scripts/with-keyring does not answer.");
}

void TestApiSettings::init()
{
    Store store;
    store.clear();
    store.sync();
    QVERIFY(removeKeyringEntry());
    QVERIFY(removeKeyringEntry(secondKey));
    // The old capture must be gone before the new one takes over the message handler.
    log.reset();
    log = std::make_unique<LogCapture>();
}

void TestApiSettings::load_onFirstRun_givesFourEmptyStrings()
{
    const ApiSettings settings = ApiSettings::load();

    QCOMPARE(settings.url, QString());
    QCOMPARE(settings.username, QString());
    QCOMPARE(settings.password, QString());
    QCOMPARE(settings.displayName, QString());
    QCOMPARE(ApiSettings::lastError(), QString());
}

// Older versions stored any address as typed, "https://user:password@host" included.
void TestApiSettings::load_addressWithAPasswordFromAnOlderVersion_keepsItOutOfTheLog()
{
    Store().setValue(
        QStringLiteral("api/url"), QStringLiteral("https://ann:in-the-address@blog.example.org"));

    ApiSettings::load();

    QVERIFY(log->contains(QStringLiteral(
        "已读取API设置，地址: \"https://blog.example.org\" 用户名: \"\" 密码已设置: false")));
    QVERIFY2(!logMentions(*log, QStringLiteral("in-the-address")),
        "the password in the address was written to the log");
}

void TestApiSettings::saveThenLoad_keepsThePasswordInTheKeyringOnly_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QStringLiteral("s3cret-Pa55");
    QTest::newRow("application password with spaces")
        << QStringLiteral("abcd EFGH 1234 ijkl mnop QRST");
    QTest::newRow("padded with spaces") << QStringLiteral("  padded  ");
    QTest::newRow("Chinese, quotes and markers") << QStringLiteral("密码\"引号\" %1 ;--'=");
}

void TestApiSettings::saveThenLoad_keepsThePasswordInTheKeyringOnly()
{
    QFETCH(QString, password);
    ApiSettings saved;
    saved.url = QStringLiteral("https://blog.example.org/");
    saved.username = QStringLiteral("editor");
    saved.password = password;
    saved.displayName = QStringLiteral("小明");

    QVERIFY(ApiSettings::save(saved));
    QCOMPARE(ApiSettings::lastError(), QString());

    QCOMPARE(keyringPassword(), std::optional<QString>(password));
    Store store;
    QCOMPARE(store.value(QStringLiteral("api/url")).toString(), saved.url);
    QCOMPARE(store.value(QStringLiteral("api/username")).toString(), saved.username);
    QCOMPARE(store.value(QStringLiteral("user/name")).toString(), saved.displayName);
    QVERIFY(!store.contains(QStringLiteral("api/password")));
    QVERIFY(!TestEnv::settingsFileMentions(password));

    const ApiSettings loaded = ApiSettings::load();
    QCOMPARE(loaded.url, saved.url);
    QCOMPARE(loaded.username, saved.username);
    QCOMPARE(loaded.password, password);
    QCOMPARE(loaded.displayName, saved.displayName);
    QCOMPARE(ApiSettings::lastError(), QString());
    QVERIFY2(!logMentions(*log, password), "the password was written to the log");
}

void TestApiSettings::save_replacesThePreviousPassword()
{
    ApiSettings settings;
    settings.password = QStringLiteral("first");
    QVERIFY(ApiSettings::save(settings));
    settings.password = QStringLiteral("second");
    QVERIFY(ApiSettings::save(settings));

    QCOMPARE(keyringPassword(), std::optional<QString>(QStringLiteral("second")));
    QCOMPARE(ApiSettings::load().password, QStringLiteral("second"));
}

void TestApiSettings::save_withEmptyPassword_removesTheKeyringEntry()
{
    QVERIFY(writeKeyringEntry(QStringLiteral("old")));
    ApiSettings settings;
    settings.url = QStringLiteral("https://blog.example.org");

    QVERIFY(ApiSettings::save(settings));

    QCOMPARE(keyringPassword(), std::nullopt);
    QCOMPARE(ApiSettings::load().password, QString());
    QCOMPARE(ApiSettings::lastError(), QString());
}

void TestApiSettings::save_withPasswordUnknown_leavesTheKeyringEntry_data()
{
    QTest::addColumn<QString>("password"); // what the settings carry beside the flag

    QTest::newRow("empty field") << QString();
    QTest::newRow("stray text") << QStringLiteral("not-to-be-written");
}

// The dialog passes the flag on when the keyring could not be read at opening and the user
// typed nothing: the empty field must not delete the password nobody could see.
void TestApiSettings::save_withPasswordUnknown_leavesTheKeyringEntry()
{
    QFETCH(QString, password);
    QVERIFY(writeKeyringEntry(QStringLiteral("stored")));
    ApiSettings settings;
    settings.url = QStringLiteral("https://blog.example.org");
    settings.username = QStringLiteral("editor");
    settings.password = password;
    settings.passwordUnknown = true;

    QVERIFY(ApiSettings::save(settings));

    QCOMPARE(ApiSettings::lastError(), QString());
    QCOMPARE(keyringPassword(), std::optional<QString>(QStringLiteral("stored")));
    QCOMPARE(Store().value(QStringLiteral("api/username")).toString(), QStringLiteral("editor"));
    const ApiSettings loaded = ApiSettings::load();
    QCOMPARE(loaded.password, QStringLiteral("stored"));
    QVERIFY(!loaded.passwordUnknown);
}

void TestApiSettings::save_removesALeftoverClearTextPassword()
{
    {
        Store store;
        store.setValue(QStringLiteral("api/password"), QStringLiteral("left-over"));
    }
    ApiSettings settings;
    settings.password = QStringLiteral("typed-now");

    QVERIFY(ApiSettings::save(settings));

    Store store;
    QVERIFY(!store.contains(QStringLiteral("api/password")));
    QVERIFY(!TestEnv::settingsFileMentions(QStringLiteral("left-over")));
    QCOMPARE(ApiSettings::load().password, QStringLiteral("typed-now"));
}

void TestApiSettings::load_movesAClearTextPasswordIntoTheKeyring()
{
    const QString password = QStringLiteral("from-an-older-version");
    {
        Store store;
        store.setValue(QStringLiteral("api/url"), QStringLiteral("https://blog.example.org"));
        store.setValue(QStringLiteral("api/password"), password);
    }

    const ApiSettings loaded = ApiSettings::load();

    QCOMPARE(loaded.password, password);
    QCOMPARE(loaded.url, QStringLiteral("https://blog.example.org"));
    QCOMPARE(ApiSettings::lastError(), QString());
    Store store;
    QVERIFY(!store.contains(QStringLiteral("api/password")));
    QVERIFY(!TestEnv::settingsFileMentions(password));
    QCOMPARE(keyringPassword(), std::optional<QString>(password));
    QVERIFY(log->contains(QStringLiteral("已将设置中的明文密码移入密钥环")));
    QVERIFY2(!logMentions(*log, password), "the password was written to the log");
    QCOMPARE(ApiSettings::load().password, password);
}

void TestApiSettings::load_withClearTextAndKeyringPassword_keepsTheKeyringOne()
{
    QVERIFY(writeKeyringEntry(QStringLiteral("in-the-keyring")));
    {
        Store store;
        store.setValue(QStringLiteral("api/password"), QStringLiteral("stale"));
    }

    QCOMPARE(ApiSettings::load().password, QStringLiteral("in-the-keyring"));

    Store store;
    QVERIFY(!store.contains(QStringLiteral("api/password")));
    QCOMPARE(keyringPassword(), std::optional<QString>(QStringLiteral("in-the-keyring")));
}

// ---- Several sites ----

void TestApiSettings::sites_eachPasswordHasItsOwnKeyringEntry()
{
    QCOMPARE(ApiSettings::passwordKey(1), key);
    QCOMPARE(ApiSettings::passwordKey(2), secondKey);
    ApiSettings first;
    first.password = QStringLiteral("first-site");
    ApiSettings second;
    second.password = QStringLiteral("second-site");

    QVERIFY(ApiSettings::save(1, first));
    QVERIFY(ApiSettings::save(2, second));

    QCOMPARE(keyringPassword(key), std::optional<QString>(QStringLiteral("first-site")));
    QCOMPARE(keyringPassword(secondKey), std::optional<QString>(QStringLiteral("second-site")));
    QCOMPARE(ApiSettings::load(1).password, QStringLiteral("first-site"));
    QCOMPARE(ApiSettings::load(2).password, QStringLiteral("second-site"));

    // Changing or clearing one site's password leaves the other's as it was.
    first.password = QStringLiteral("first-changed");
    QVERIFY(ApiSettings::save(1, first));
    QCOMPARE(ApiSettings::load(2).password, QStringLiteral("second-site"));
    second.password.clear();
    QVERIFY(ApiSettings::save(2, second));
    QCOMPARE(keyringPassword(secondKey), std::nullopt);
    QCOMPARE(keyringPassword(key), std::optional<QString>(QStringLiteral("first-changed")));
    QVERIFY2(!logMentions(*log, QStringLiteral("-site")), "a password was written to the log");
}

void TestApiSettings::sites_settingsKeysHoldTheSelectedSiteOnly()
{
    QCOMPARE(ApiSettings::selectedSite(), 1);
    ApiSettings first;
    first.url = QStringLiteral("https://first.example.org");
    first.username = QStringLiteral("ann");
    first.displayName = QStringLiteral("安");
    first.password = QStringLiteral("first-site");
    QVERIFY(ApiSettings::save(first));

    // Another site's password is stored, the selected site's connection stays.
    ApiSettings second;
    second.url = QStringLiteral("https://second.example.org");
    second.username = QStringLiteral("bob");
    second.password = QStringLiteral("second-site");
    QVERIFY(ApiSettings::save(2, second));
    QCOMPARE(Store().value(QStringLiteral("api/url")).toString(), first.url);
    QCOMPARE(ApiSettings::load(2).url, QString());
    QCOMPARE(ApiSettings::load(2).password, QStringLiteral("second-site"));

    QVERIFY(ApiSettings::setSelectedSite(2));
    QCOMPARE(ApiSettings::selectedSite(), 2);
    QCOMPARE(Store().value(QStringLiteral("sites/selected")).toInt(), 2);
    second.passwordUnknown = true; // the keys follow the selection; the password is kept
    QVERIFY(ApiSettings::save(second));
    const ApiSettings loaded = ApiSettings::load();
    QCOMPARE(loaded.url, second.url);
    QCOMPARE(loaded.username, second.username);
    QCOMPARE(loaded.password, QStringLiteral("second-site"));
    QCOMPARE(ApiSettings::load(1).url, QString());
    QCOMPARE(ApiSettings::load(1).password, QStringLiteral("first-site"));
}

void TestApiSettings::sites_clearTextPasswordBelongsToTheFirstSite()
{
    Store().setValue(QStringLiteral("api/password"), QStringLiteral("from-an-older-version"));

    QCOMPARE(ApiSettings::load(2).password, QString());
    QCOMPARE(keyringPassword(secondKey), std::nullopt);
    QVERIFY(Store().contains(QStringLiteral("api/password")));

    QCOMPARE(ApiSettings::load(1).password, QStringLiteral("from-an-older-version"));
    QCOMPARE(keyringPassword(key), std::optional<QString>(QStringLiteral("from-an-older-version")));
    QVERIFY(!Store().contains(QStringLiteral("api/password")));
}

void TestApiSettings::removePassword_removesThatSitesEntryOnly()
{
    QVERIFY(writeKeyringEntry(QStringLiteral("first-site")));
    ApiSettings second;
    second.password = QStringLiteral("second-site");
    QVERIFY(ApiSettings::save(2, second));

    QVERIFY(ApiSettings::removePassword(2));

    QCOMPARE(ApiSettings::lastError(), QString());
    QCOMPARE(keyringPassword(secondKey), std::nullopt);
    QCOMPARE(ApiSettings::load(2).password, QString());
    QCOMPARE(keyringPassword(key), std::optional<QString>(QStringLiteral("first-site")));
    // A site that never had a password has nothing to remove.
    QVERIFY(ApiSettings::removePassword(3));
}

QUILLMATE_TEST_MAIN(TestApiSettings)
#include "tst_apisettings.moc"
