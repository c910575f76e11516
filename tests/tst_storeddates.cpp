/*
 * Tests that DatabaseManager keeps a post's publish date as UTC ISO text and gives it back in the
 * local zone. It also tests that a file with zone-less local dates and user_version 0 is converted
 * once, in the zone active when it is first opened. Each test sets TZ and calls tzset to choose
 * the zone. init gives every test a fresh data directory, and cleanup releases the store
 * singleton, removes the directory and restores the original TZ. Raw column text, read through
 * StoreTesting::column, shows exactly what was written.
 */
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"

#include <QtTest>

#include <memory>

#include <time.h>

using StoreTesting::firstSite;

// A post's date is an instant: the store keeps it in UTC and shows it in the zone the machine
// has when it is read. Files of earlier versions, which kept the local wall-clock time, have
// their dates read once in the zone of the machine that opens them.
class TestStoredDates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void savedDate_isTheSameInstantInAnotherZone();
    void olderFile_localDatesAreReadInTheZoneOfTheUpgrade_data();
    void olderFile_localDatesAreReadInTheZoneOfTheUpgrade();

private:
    static void setZone(const char *zone);
    static QString storedDate(int postId);

    // Made in init and destroyed in cleanup, after the store has been released.
    std::unique_ptr<TestEnv::FreshDataHome> dataHome;
    // Null when TZ was unset at start, so cleanup can unset it instead of setting it to an empty
    // value.
    QByteArray originalZone;
};

void TestStoredDates::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
    originalZone = qgetenv("TZ");
}

void TestStoredDates::init()
{
    dataHome = std::make_unique<TestEnv::FreshDataHome>();
    QVERIFY(dataHome->isValid());
}

void TestStoredDates::cleanup()
{
    // The store is released before the data directory that holds its file goes away.
    DatabaseManager::release();
    dataHome.reset();
    if (originalZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", originalZone);
    // Without tzset, the C library would keep the zone the last test set.
    tzset();
}

void TestStoredDates::setZone(const char *zone)
{
    // Changing TZ alone does not take effect until tzset re-reads it.
    qputenv("TZ", zone);
    tzset();
}

QString TestStoredDates::storedDate(int postId)
{
    // ifnull turns an SQL NULL into the text NULL, so a missing date differs from an empty string;
    // no row gives an empty string through value(0).
    const QStringList values = StoreTesting::column(
        QStringLiteral("SELECT ifnull(publish_date, 'NULL') FROM posts WHERE id = %1").arg(postId));
    return values.value(0);
}

void TestStoredDates::savedDate_isTheSameInstantInAnotherZone()
{
    setZone("UTC");
    DatabaseManager *store = DatabaseManager::instance();
    QVERIFY(store->initialize());
    const QDateTime instant(QDate(2027, 3, 1), QTime(10, 0), Qt::UTC);
    Post post(-1, QStringLiteral("定时文章"), QStringLiteral("内容"), QString(),
        instant.toLocalTime(), QStringLiteral("Ann"), PostStatus::Published);
    QVERIFY(store->savePost(firstSite, post));
    // A saved date is written with milliseconds and a Z suffix, whatever the local zone.
    QCOMPARE(storedDate(post.getId()), QStringLiteral("2027-03-01T10:00:00.000Z"));
    // Released so that the next instance() opens the file again under the new zone.
    DatabaseManager::release();

    // The machine moves to Shanghai (+08:00): the post shows at 18:00 and is still 10:00 UTC.
    setZone("Asia/Shanghai");
    store = DatabaseManager::instance();
    QVERIFY(store->initialize());
    const Post read = store->getPostById(post.getId());
    QCOMPARE(read.getPublishDate().toUTC(), instant);
    QCOMPARE(read.getPublishDate().toLocalTime().time(), QTime(18, 0));
    // The listing builds its dates by its own path, so it is checked apart from getPostById.
    const QList<DatabaseManager::ListedPost> listed
        = store->listPostsPage(firstSite, DatabaseManager::PostList::Published, 0, -1);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().publishDate.toUTC(), instant);

    // Saving it there again (a title edit) keeps the instant.
    Post edited = read;
    edited.setTitle(QStringLiteral("定时文章（改）"));
    QVERIFY(store->savePost(firstSite, edited));
    // The text is unchanged, so the local 18:00 was turned back into 10:00 UTC, not stored as
    // 18:00.
    QCOMPARE(storedDate(post.getId()), QStringLiteral("2027-03-01T10:00:00.000Z"));
}

void TestStoredDates::olderFile_localDatesAreReadInTheZoneOfTheUpgrade_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("stored");

    // 18:00 at +08:00 is 10:00 UTC.
    QTest::newRow("Shanghai wall-clock time") << QByteArray("Asia/Shanghai")
                                              << QStringLiteral("2027-03-01T18:00:00.000")
                                              << QStringLiteral("2027-03-01T10:00:00.000Z");
    QTest::newRow("UTC wall-clock time") << QByteArray("UTC")
                                         << QStringLiteral("2027-03-01T18:00:00.000")
                                         << QStringLiteral("2027-03-01T18:00:00.000Z");
    // 05:30 at +05:30 is 00:00 UTC, and the converted value gains milliseconds.
    QTest::newRow("without milliseconds") << QByteArray("Asia/Kolkata")
                                          << QStringLiteral("2026-12-17T05:30:00")
                                          << QStringLiteral("2026-12-17T00:00:00.000Z");
    QTest::newRow("no date") << QByteArray("Asia/Shanghai") << QStringLiteral("NULL")
                             << QStringLiteral("NULL");
    QTest::newRow("unreadable text stays as it is")
        << QByteArray("Asia/Shanghai") << QStringLiteral("next Tuesday")
        << QStringLiteral("next Tuesday");
}

void TestStoredDates::olderFile_localDatesAreReadInTheZoneOfTheUpgrade()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, written);
    QFETCH(QString, stored);

    // A file as the previous version left it: today's tables, a local time without a zone and
    // no user_version.
    QVERIFY(DatabaseManager::instance()->initialize());
    const QString path = DatabaseManager::instance()->filePath();
    DatabaseManager::release();
    // NULL goes in unquoted to insert an SQL null; any other value becomes a quoted string
    // literal.
    const QString value = written == QLatin1String("NULL")
        ? written
        : QStringLiteral("'%1'").arg(written);
    const QString failure = StoreTesting::writeFile(path,
        { QStringLiteral("INSERT INTO posts (title, content, publish_date, status, site_id) "
                         "VALUES ('旧文章', '内容', %1, 1, 1)")
                .arg(value),
            QStringLiteral("PRAGMA user_version = 0") });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The zone is set after writing but before opening, since the conversion uses the zone active
    // when the file is opened.
    setZone(zone.constData());
    QVERIFY(DatabaseManager::instance()->initialize());
    // The fresh file holds only this row, so its id is 1.
    QCOMPARE(storedDate(1), stored);
    // After the conversion, user_version 1 marks the file as done.
    QCOMPARE(StoreTesting::column(QStringLiteral("PRAGMA user_version")),
        QStringList { QStringLiteral("1") });
    const Post post = DatabaseManager::instance()->getPostById(1);
    QCOMPARE(post.getTitle(), QStringLiteral("旧文章"));
    // Only rows converted to UTC are compared as instants; the NULL and unreadable rows have
    // nothing to compare.
    if (stored.endsWith(u'Z'))
        QCOMPARE(post.getPublishDate().toUTC(),
            QDateTime::fromString(stored, Qt::ISODateWithMs));
    DatabaseManager::release();

    // Read once: opened again in another zone, the instant stays.
    setZone("America/New_York");
    QVERIFY(DatabaseManager::instance()->initialize());
    // If the conversion ran again, New York's offset would move the text; user_version 1 keeps it
    // from running.
    QCOMPARE(storedDate(1), stored);
}

QUILLMATE_TEST_MAIN(TestStoredDates)
#include "tst_storeddates.moc"
