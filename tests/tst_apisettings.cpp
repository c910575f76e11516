/*
 * Tests how SitePasswords keeps each site's password in a real Secret Service and how ApiSettings
 * reads and forgets what the settings file holds about sites. The helpers in the anonymous
 * namespace read, write and delete keyring entries directly with QKeychain jobs, so each test can
 * compare what SitePasswords reports with what the keyring actually holds. init() gives every case
 * an empty settings file, no entry under either site's key, and a fresh log capture. Every wait on
 * the keyring or on a SitePasswords signal is bounded at 10 seconds, so a silent keyring fails the
 * case instead of hanging it.
 */
#include "logcapture.h"
#include "settings/apisettings.h"
#include "settings/sitepasswords.h"
#include "testenv.h"

#include <qt6keychain/keychain.h>

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

// The sites' passwords against a real Secret Service (the throwaway keyring of
// scripts/with-keyring), and what the settings file still keeps about the sites.
class TestApiSettings : public QObject
{
    Q_OBJECT

private slots:
    // Fails the whole run once if the throwaway keyring does not answer, instead of letting every
    // case time out separately.
    void initTestCase();
    void init();

    void read_onFirstRun_isKnownAndEmpty();
    void storeThenRead_keepsThePasswordInTheKeyringOnly_data();
    void storeThenRead_keepsThePasswordInTheKeyringOnly();
    void store_replacesThePreviousPassword();
    void store_withEmptyPassword_removesTheKeyringEntry();
    void read_asksTheKeyringOnceUntilThePasswordChanges();
    void whenRead_answersFromTheEventLoopOnly();
    void store_whileReading_keepsTheNewPassword();
    void read_movesAClearTextPasswordIntoTheKeyring();
    void read_withClearTextAndKeyringPassword_keepsTheKeyringOne();
    void store_removesALeftoverClearTextPassword();

    void sites_eachPasswordHasItsOwnKeyringEntry();
    void sites_clearTextPasswordBelongsToTheFirstSite();
    void remove_removesThatSitesEntryOnly();

    void olderSite_isReadThenForgotten();
    void selectedSite_isTheFirstUntilAnotherIsChosen();

private:
    // Recreated in init(), so logMentions() and contains() see only the lines of the current case.
    std::unique_ptr<LogCapture> log;
};

namespace {

// The tests expect SitePasswords to use this service name and these keys, since they look up its
// entries through them.
const QString service = QStringLiteral("Quillmate");
// The first site's keyring key is the same string as the settings key older versions used for the
// clear-text password.
const QString key = QStringLiteral("api/password");
// The entry of a second site.
const QString secondKey = QStringLiteral("sites/2/password");

// The program's settings file.
class Store : public QSettings
{
public:
    // Each Store opens the file again, so a temporary Store().contains() sees what the program has
    // written so far.
    Store()
        : QSettings(QStringLiteral("Larkspire"), QStringLiteral("Quillmate"))
    { }
};

// readable is false when the job did not finish within 10 s or failed with anything other than
// EntryNotFound.
struct KeyringEntry
{
    bool readable = false;
    std::optional<QString> password; // nullopt: the keyring holds no entry
};

// The entry as the keyring itself holds it, read without SitePasswords.
KeyringEntry keyringEntry(const QString &entryKey = key)
{
    // The job lives on the stack, so it must not delete itself after finishing;
    // setAutoDelete(false) prevents that.
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(entryKey);
    // The spy exists before start(), so a finished signal that comes quickly is still caught;
    // wait() runs the event loop until it arrives.
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    KeyringEntry entry;
    // A missing entry is a valid answer: the entry is readable and its password stays nullopt.
    entry.readable = finished.wait(10000)
        && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
    if (entry.readable && job.error() == QKeychain::NoError)
        entry.password = job.textData();
    return entry;
}

// Turns an unreadable keyring into the text "<unreadable>", so a comparison with nullopt or with a
// password fails and prints that marker.
std::optional<QString> keyringPassword(const QString &entryKey = key)
{
    const KeyringEntry entry = keyringEntry(entryKey);
    return entry.readable ? entry.password : std::optional<QString>(QStringLiteral("<unreadable>"));
}

bool writeKeyringEntry(const QString &password, const QString &entryKey = key)
{
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(entryKey);
    job.setTextData(password);
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    return finished.wait(10000) && job.error() == QKeychain::NoError;
}

// EntryNotFound counts as success, so init() passes when the entry is already absent.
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

// Plain substring test on each captured line; for example, "-site" matches both "first-site" and
// "second-site".
bool logMentions(const LogCapture &log, const QString &password)
{
    for (const QString &line : log.lines()) {
        if (line.contains(password))
            return true;
    }
    return false;
}

// Reads the site's password with a cache of its own, as the next start of the program would.
std::optional<QString> readAfresh(int siteId)
{
    // A new SitePasswords has nothing cached, so the answer must come from the keyring or the
    // settings file. The helper returns nullopt when ready never comes, which differs from a known
    // empty password.
    SitePasswords passwords;
    QSignalSpy ready(&passwords, &SitePasswords::ready);
    passwords.read(siteId);
    if (!ready.wait(10000))
        return std::nullopt;
    return passwords.password(siteId);
}

// Stores the password and waits for the keyring's answer; the problem it reported.
QString storeAndWait(SitePasswords &passwords, int siteId, const QString &password)
{
    // Returns the problem text carried by the last stored signal: empty means the keyring took the
    // password, and "<no answer>" means the 10 s wait ran out.
    QSignalSpy stored(&passwords, &SitePasswords::stored);
    passwords.store(siteId, password);
    if (!stored.wait(10000))
        return QStringLiteral("<no answer>");
    return stored.constLast().at(1).toString();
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
    // Cleared and synced before the case, so no key from an earlier case can take part.
    Store store;
    store.clear();
    store.sync();
    // Both sites' entries are removed, because several cases write the second site's key.
    QVERIFY(removeKeyringEntry());
    QVERIFY(removeKeyringEntry(secondKey));
    // The old capture must be gone before the new one takes over the message handler.
    log.reset();
    log = std::make_unique<LogCapture>();
}

// The expected states are Unread before read(), Reading right after it, and Known once ready
// arrives. A missing entry counts as a known empty password, not as unreadable.
void TestApiSettings::read_onFirstRun_isKnownAndEmpty()
{
    SitePasswords passwords;
    QCOMPARE(passwords.state(1), SitePasswords::State::Unread);
    QSignalSpy ready(&passwords, &SitePasswords::ready);
    QSignalSpy unreadable(&passwords, &SitePasswords::unreadable);

    passwords.read(1);

    // Checked synchronously: read() returns before the keyring has answered.
    QCOMPARE(passwords.state(1), SitePasswords::State::Reading);
    QVERIFY(ready.wait(10000));
    QCOMPARE(passwords.state(1), SitePasswords::State::Known);
    QCOMPARE(passwords.password(1), QString());
    QCOMPARE(unreadable.size(), 0);
}

void TestApiSettings::storeThenRead_keepsThePasswordInTheKeyringOnly_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QStringLiteral("s3cret-Pa55");
    QTest::newRow("application password with spaces")
        << QStringLiteral("abcd EFGH 1234 ijkl mnop QRST");
    // Checks that leading and trailing spaces survive the round trip through the keyring
    // untrimmed.
    QTest::newRow("padded with spaces") << QStringLiteral("  padded  ");
    // Non-ASCII text, quotes, a QString argument marker and punctuation must come back byte for
    // byte, with no formatting or escaping.
    QTest::newRow("Chinese, quotes and markers") << QStringLiteral("密码\"引号\" %1 ;--'=");
}

void TestApiSettings::storeThenRead_keepsThePasswordInTheKeyringOnly()
{
    QFETCH(QString, password);
    SitePasswords passwords;

    passwords.store(1, password);
    // Known at once: an action started now need not wait for the keyring.
    QCOMPARE(passwords.state(1), SitePasswords::State::Known);
    QCOMPARE(passwords.password(1), password);
    // The spy is made after store(), which works only because stored is emitted later from the
    // event loop.
    QSignalSpy stored(&passwords, &SitePasswords::stored);
    QVERIFY(stored.wait(10000));
    // The arguments are the site id and the problem text; an empty text means the write succeeded.
    QCOMPARE(stored.constFirst(), (QVariantList { 1, QString() }));

    QCOMPARE(keyringPassword(), std::optional<QString>(password));
    QVERIFY(!Store().contains(QStringLiteral("api/password")));
    QVERIFY(!TestEnv::settingsFileMentions(password));
    // A fresh instance proves the keyring holds the password, not only this object's cache.
    QCOMPARE(readAfresh(1), std::optional<QString>(password));
    QVERIFY2(!logMentions(*log, password), "the password was written to the log");
}

void TestApiSettings::store_replacesThePreviousPassword()
{
    SitePasswords passwords;
    // The second write is started before the first has been answered.
    QSignalSpy stored(&passwords, &SitePasswords::stored);
    passwords.store(1, QStringLiteral("first"));
    passwords.store(1, QStringLiteral("second"));
    // Waits for the first stored signal; the size check below shows that no second one came.
    QVERIFY(stored.wait(10000));

    // Only the newer write answers: the older one's answer says nothing about "second".
    QCOMPARE(stored.size(), 1);
    QCOMPARE(passwords.password(1), QStringLiteral("second"));
    // The keyring ends with "second", so the two writes did not overtake each other.
    QCOMPARE(keyringPassword(), std::optional<QString>(QStringLiteral("second")));
    QCOMPARE(readAfresh(1), std::optional<QString>(QStringLiteral("second")));
}

void TestApiSettings::store_withEmptyPassword_removesTheKeyringEntry()
{
    QVERIFY(writeKeyringEntry(QStringLiteral("old")));
    SitePasswords passwords;

    // Storing an empty password deletes the entry. A later read then finds no entry and reports a
    // known empty password rather than nullopt.
    QCOMPARE(storeAndWait(passwords, 1, QString()), QString());

    QCOMPARE(keyringPassword(), std::nullopt);
    QCOMPARE(readAfresh(1), std::optional<QString>(QString()));
}

// The keyring is asked once per site: a later change made behind the program's back is not
// seen, one made through it is.
void TestApiSettings::read_asksTheKeyringOnceUntilThePasswordChanges()
{
    QVERIFY(writeKeyringEntry(QStringLiteral("stored")));
    SitePasswords passwords;
    QSignalSpy ready(&passwords, &SitePasswords::ready);
    passwords.read(1);
    QVERIFY(ready.wait(10000));
    QCOMPARE(passwords.password(1), QStringLiteral("stored"));

    QVERIFY(writeKeyringEntry(QStringLiteral("changed elsewhere")));
    // The site is already Known, so read() returns at once without a new request. No ready signal
    // comes within 300 ms, and the cached "stored" stays.
    passwords.read(1);
    QCOMPARE(passwords.state(1), SitePasswords::State::Known);
    QVERIFY(!ready.wait(300));
    QCOMPARE(passwords.password(1), QStringLiteral("stored"));

    // A store, unlike an outside change, updates the cached password.
    QCOMPARE(storeAndWait(passwords, 1, QStringLiteral("changed here")), QString());
    QCOMPARE(passwords.password(1), QStringLiteral("changed here"));
}

void TestApiSettings::whenRead_answersFromTheEventLoopOnly()
{
    QVERIFY(writeKeyringEntry(QStringLiteral("stored")));
    SitePasswords passwords;
    QObject context;
    QList<bool> answers;

    // The callback is tied to context, and the test expects it never to run inside whenRead()
    // itself.
    passwords.whenRead(1, &context, [&answers](bool known) { answers.append(known); });
    QCOMPARE(answers, QList<bool>());
    // QTRY_COMPARE keeps the event loop running until the answer arrives or its default timeout
    // ends.
    QTRY_COMPARE(answers, QList<bool> { true });
    QCOMPARE(passwords.password(1), QStringLiteral("stored"));

    // Known already: still not inside the call.
    passwords.whenRead(1, &context, [&answers](bool known) { answers.append(known); });
    QCOMPARE(answers.size(), 1);
    QTRY_COMPARE(answers, (QList<bool> { true, true }));

    // A waiter that is gone by then is not called.
    SitePasswords again;
    {
        // Destroyed before the keyring answers, so the callback bound to it is dropped and answers
        // keeps two entries.
        QObject gone;
        again.whenRead(1, &gone, [&answers](bool known) { answers.append(known); });
    }
    // The read started by whenRead() is still pending, so ready marks the moment the dropped
    // callback would have run.
    QSignalSpy ready(&again, &SitePasswords::ready);
    QVERIFY(ready.wait(10000));
    QCOMPARE(answers.size(), 2);
}

void TestApiSettings::store_whileReading_keepsTheNewPassword()
{
    QVERIFY(writeKeyringEntry(QStringLiteral("old")));
    SitePasswords passwords;
    QObject context;
    QList<bool> answers;
    passwords.whenRead(1, &context, [&answers](bool known) { answers.append(known); });

    // A store while the read is pending answers the waiter with true, and the keyring's later read
    // result must not overwrite "typed".
    passwords.store(1, QStringLiteral("typed"));

    // The waiter hears the new password; the keyring's late answer to the read changes nothing.
    QTRY_COMPARE(answers, QList<bool> { true });
    QSignalSpy stored(&passwords, &SitePasswords::stored);
    QVERIFY(stored.wait(10000));
    QCOMPARE(passwords.password(1), QStringLiteral("typed"));
    QCOMPARE(keyringPassword(), std::optional<QString>(QStringLiteral("typed")));
}

void TestApiSettings::read_movesAClearTextPasswordIntoTheKeyring()
{
    const QString password = QStringLiteral("from-an-older-version");
    // Older versions kept the password in clear text under "api/password". A read with no keyring
    // entry is expected to move it into the keyring.
    Store().setValue(QStringLiteral("api/password"), password);
    SitePasswords passwords;
    QSignalSpy ready(&passwords, &SitePasswords::ready);

    passwords.read(1);

    QVERIFY(ready.wait(10000));
    QCOMPARE(passwords.password(1), password);
    // Removed from the settings once the keyring holds it.
    QTRY_VERIFY(!Store().contains(QStringLiteral("api/password")));
    QVERIFY(!TestEnv::settingsFileMentions(password));
    QCOMPARE(keyringPassword(), std::optional<QString>(password));
    // The move is logged with this fixed message, but the password itself must not appear in the
    // log.
    QVERIFY(log->contains(QStringLiteral("已将设置中的明文密码移入密钥环")));
    QVERIFY2(!logMentions(*log, password), "the password was written to the log");
    QCOMPARE(readAfresh(1), std::optional<QString>(password));
}

void TestApiSettings::read_withClearTextAndKeyringPassword_keepsTheKeyringOne()
{
    QVERIFY(writeKeyringEntry(QStringLiteral("in-the-keyring")));
    // With both copies present, the keyring's copy wins, and the stale clear-text copy is removed
    // without being written to the keyring.
    Store().setValue(QStringLiteral("api/password"), QStringLiteral("stale"));

    QCOMPARE(readAfresh(1), std::optional<QString>(QStringLiteral("in-the-keyring")));

    QVERIFY(!Store().contains(QStringLiteral("api/password")));
    QCOMPARE(keyringPassword(), std::optional<QString>(QStringLiteral("in-the-keyring")));
}

void TestApiSettings::store_removesALeftoverClearTextPassword()
{
    // A store also removes a clear-text copy left from an older version, not only a read does.
    Store().setValue(QStringLiteral("api/password"), QStringLiteral("left-over"));
    SitePasswords passwords;

    QCOMPARE(storeAndWait(passwords, 1, QStringLiteral("typed-now")), QString());

    QVERIFY(!Store().contains(QStringLiteral("api/password")));
    QVERIFY(!TestEnv::settingsFileMentions(QStringLiteral("left-over")));
    QCOMPARE(readAfresh(1), std::optional<QString>(QStringLiteral("typed-now")));
}

// ---- Several sites ----

void TestApiSettings::sites_eachPasswordHasItsOwnKeyringEntry()
{
    // Site 1 keeps the key older versions used, and other sites get their own "sites/N/password"
    // key.
    QCOMPARE(SitePasswords::passwordKey(1), key);
    QCOMPARE(SitePasswords::passwordKey(2), secondKey);
    SitePasswords passwords;

    QCOMPARE(storeAndWait(passwords, 1, QStringLiteral("first-site")), QString());
    QCOMPARE(storeAndWait(passwords, 2, QStringLiteral("second-site")), QString());

    QCOMPARE(keyringPassword(key), std::optional<QString>(QStringLiteral("first-site")));
    QCOMPARE(keyringPassword(secondKey), std::optional<QString>(QStringLiteral("second-site")));
    QCOMPARE(readAfresh(1), std::optional<QString>(QStringLiteral("first-site")));
    QCOMPARE(readAfresh(2), std::optional<QString>(QStringLiteral("second-site")));

    // Changing or clearing one site's password leaves the other's as it was.
    QCOMPARE(storeAndWait(passwords, 1, QStringLiteral("first-changed")), QString());
    QCOMPARE(readAfresh(2), std::optional<QString>(QStringLiteral("second-site")));
    // Clearing site 2's password deletes only its entry; site 1's entry is checked right after.
    QCOMPARE(storeAndWait(passwords, 2, QString()), QString());
    QCOMPARE(keyringPassword(secondKey), std::nullopt);
    QCOMPARE(keyringPassword(key), std::optional<QString>(QStringLiteral("first-changed")));
    QVERIFY2(!logMentions(*log, QStringLiteral("-site")), "a password was written to the log");
}

void TestApiSettings::sites_clearTextPasswordBelongsToTheFirstSite()
{
    // The clear-text copy belongs to site 1 only. Reading site 2 gives a known empty password,
    // writes no entry for it, and leaves the copy in place.
    Store().setValue(QStringLiteral("api/password"), QStringLiteral("from-an-older-version"));

    QCOMPARE(readAfresh(2), std::optional<QString>(QString()));
    QCOMPARE(keyringPassword(secondKey), std::nullopt);
    QVERIFY(Store().contains(QStringLiteral("api/password")));

    SitePasswords passwords;
    QSignalSpy ready(&passwords, &SitePasswords::ready);
    passwords.read(1);
    QVERIFY(ready.wait(10000));
    QCOMPARE(passwords.password(1), QStringLiteral("from-an-older-version"));
    // Polled for the same reason as in the single-site move: ready comes before the removal.
    QTRY_VERIFY(!Store().contains(QStringLiteral("api/password")));
    QCOMPARE(keyringPassword(key), std::optional<QString>(QStringLiteral("from-an-older-version")));
}

void TestApiSettings::remove_removesThatSitesEntryOnly()
{
    // Written directly, so remove(2) is also checked against an entry that SitePasswords never
    // cached.
    QVERIFY(writeKeyringEntry(QStringLiteral("first-site")));
    SitePasswords passwords;
    QCOMPARE(storeAndWait(passwords, 2, QStringLiteral("second-site")), QString());
    QSignalSpy removed(&passwords, &SitePasswords::removed);

    passwords.remove(2);

    // The cached state drops back to Unread at once, before the keyring confirms the removal.
    QCOMPARE(passwords.state(2), SitePasswords::State::Unread);
    QVERIFY(removed.wait(10000));
    QCOMPARE(removed.constFirst(), (QVariantList { 2, QString() }));
    QCOMPARE(keyringPassword(secondKey), std::nullopt);
    QCOMPARE(keyringPassword(key), std::optional<QString>(QStringLiteral("first-site")));
    // A site that never had a password has nothing to remove.
    passwords.remove(3);
    QVERIFY(removed.wait(10000));
    QCOMPARE(removed.constLast(), (QVariantList { 3, QString() }));
}

// ---- The settings file ----

void TestApiSettings::olderSite_isReadThenForgotten()
{
    // With an empty settings file, there is no older site to offer.
    QCOMPARE(ApiSettings::olderSite(), std::nullopt);
    {
        // Scoped, so this Store's destructor writes the values to the file before ApiSettings
        // reads them with its own QSettings.
        Store store;
        store.setValue(QStringLiteral("api/url"), QStringLiteral("https://blog.example.org"));
        store.setValue(QStringLiteral("api/username"), QStringLiteral("editor"));
        store.setValue(QStringLiteral("user/name"), QStringLiteral("小明"));
        store.setValue(QStringLiteral("sites/selected"), 1);
    }

    // The old api/ and user/ keys come back together as one Site.
    QCOMPARE(ApiSettings::olderSite(),
        std::optional<Site>(Site(1, QStringLiteral("https://blog.example.org"),
            QStringLiteral("editor"), QStringLiteral("小明"))));
    // Removes the three old keys but must keep sites/selected, as the checks below show.
    QVERIFY(ApiSettings::forgetOlderSite());

    QCOMPARE(ApiSettings::olderSite(), std::nullopt);
    Store store;
    // The key name is the failure message, so a failure shows which key stayed.
    for (const char *gone : { "api/url", "api/username", "user/name" })
        QVERIFY2(!store.contains(QLatin1String(gone)), gone);
    QCOMPARE(store.value(QStringLiteral("sites/selected")).toInt(), 1);
}

void TestApiSettings::selectedSite_isTheFirstUntilAnotherIsChosen()
{
    // With no setting saved, the first site is the selected one.
    QCOMPARE(ApiSettings::selectedSite(), 1);
    QVERIFY(ApiSettings::setSelectedSite(2));
    QCOMPARE(ApiSettings::selectedSite(), 2);
    QCOMPARE(Store().value(QStringLiteral("sites/selected")).toInt(), 2);
    // A successful write leaves lastError() empty.
    QCOMPARE(ApiSettings::lastError(), QString());
}

QUILLMATE_TEST_MAIN(TestApiSettings)
#include "tst_apisettings.moc"
