/*
 * Checks that SiteTerms::namesOf turns a post's term ids into names through a lookup table. The
 * expected names keep the order of the ids, drop ids missing from the table, and list each name
 * once, even when two ids share it.
 */
#include "sync/siteterms.h"
#include "testenv.h"

#include <QtTest>

// Naming the terms of a post the site sent: known names only, never an invented one.
class TestSiteTerms : public QObject
{
    Q_OBJECT

private slots:
    void namesOf_data();
    void namesOf();
};

void TestSiteTerms::namesOf_data()
{
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("every id known, in the site's order")
        << QList<int> { 7, 3 } << QStringList { "科技", "随笔" };
    QTest::newRow("an id known nowhere here is left out")
        << QList<int> { 3, 99, 7 } << QStringList { "随笔", "科技" };
    QTest::newRow("only unknown ids") << QList<int> { 98, 99 } << QStringList();
    QTest::newRow("the same id twice") << QList<int> { 3, 3 } << QStringList { "随笔" };
    // Ids 3 and 4 both map to the same name in the table below, so names are made unique, not just
    // ids.
    QTest::newRow("two ids holding one name") << QList<int> { 3, 4 } << QStringList { "随笔" };
    QTest::newRow("none") << QList<int>() << QStringList();
}

void TestSiteTerms::namesOf()
{
    QFETCH(QList<int>, ids);
    QFETCH(QStringList, names);
    // One fixed table serves every row, so each row's expected list follows from these three
    // entries.
    const QHash<int, QString> known { { 3, "随笔" }, { 4, "随笔" }, { 7, "科技" } };
    QCOMPARE(SiteTerms::namesOf(ids, known), names);
}

QUILLMATE_TEST_MAIN(TestSiteTerms)
#include "tst_siteterms.moc"
