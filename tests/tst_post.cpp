/*
 * Checks the value behaviour of Post, Category and Tag without a database or window. It covers the
 * defaults of a new post, what each constructor sets, and when a post counts as having a remote
 * id. It also covers how the category and tag lists treat duplicates and letter case, that copies
 * share no state with their source, and that the types and their lists are known to Qt's meta-type
 * system by name. Every test builds its own objects, so the tests do not depend on the order in
 * which they run.
 */
#include "model/category.h"
#include "model/post.h"
#include "model/tag.h"
#include "testenv.h"

#include <QtTest>

class TestPost : public QObject
{
    Q_OBJECT

private slots:
    void defaultPost_hasNoIdsAndIsADraftDatedNow();
    void sevenArgumentConstructor_takesFieldsAndLeavesRemoteIdUnset();
    void hasRemoteId_data();
    void hasRemoteId();
    void addCategory_skipsExactDuplicatesOnly();
    void addTag_skipsExactDuplicatesOnly();
    void removeTag_removesEveryOccurrence();
    void removeCategory_ofAbsentName_changesNothing();
    void setCategories_keepsDuplicates();
    void copy_isIndependentOfItsSource();
    void terms_defaultAndConstructed();
    void metaTypes_areRegisteredUnderTheirNames();
};

// The default date must fall between two clock reads taken around construction, so the check holds
// whatever the clock's resolution.
void TestPost::defaultPost_hasNoIdsAndIsADraftDatedNow()
{
    const QDateTime before = QDateTime::currentDateTime();
    const Post post;
    const QDateTime after = QDateTime::currentDateTime();

    // Each id the post does not have yet is -1.
    QCOMPARE(post.getId(), -1);
    QCOMPARE(post.getRemoteId(), -1);
    QCOMPARE(post.getFeaturedMediaId(), -1);
    QCOMPARE(post.getStatus(), PostStatus::Draft);
    QVERIFY(post.getTitle().isEmpty());
    QVERIFY(post.getContent().isEmpty());
    QVERIFY(post.getExcerpt().isEmpty());
    QVERIFY(post.getAuthor().isEmpty());
    QVERIFY(post.getFeaturedImageUrl().isEmpty());
    QVERIFY(post.getCategories().isEmpty());
    QVERIFY(post.getTags().isEmpty());
    QVERIFY(post.getPublishDate() >= before);
    QVERIFY(post.getPublishDate() <= after);
}

void TestPost::sevenArgumentConstructor_takesFieldsAndLeavesRemoteIdUnset()
{
    // The milliseconds in the date catch a constructor that drops sub-second precision, because
    // QCOMPARE of QDateTime includes them.
    const QDateTime date(QDate(2026, 3, 4), QTime(5, 6, 7, 890));
    const Post post(42, QStringLiteral("标题"), QStringLiteral("<p>body</p>"),
        QStringLiteral("short"), date, QStringLiteral("Ann"), PostStatus::Published);

    QCOMPARE(post.getId(), 42);
    QCOMPARE(post.getTitle(), QStringLiteral("标题"));
    QCOMPARE(post.getContent(), QStringLiteral("<p>body</p>"));
    QCOMPARE(post.getExcerpt(), QStringLiteral("short"));
    QCOMPARE(post.getPublishDate(), date);
    QCOMPARE(post.getAuthor(), QStringLiteral("Ann"));
    QCOMPARE(post.getStatus(), PostStatus::Published);
    // The constructor takes no remote-id argument, so the default -1 remains.
    QCOMPARE(post.getRemoteId(), -1);
    QCOMPARE(post.getFeaturedMediaId(), -1);
    QVERIFY(post.getCategories().isEmpty());
    QVERIFY(post.getTags().isEmpty());
    QVERIFY(post.getFeaturedImageUrl().isEmpty());
}

// The boundary rows for hasRemoteId: -1 and 0 give false, and 1 gives true.
void TestPost::hasRemoteId_data()
{
    QTest::addColumn<int>("remoteId");
    QTest::addColumn<bool>("expected");
    QTest::newRow("never sent (-1)") << -1 << false;
    QTest::newRow("zero is no WordPress id") << 0 << false;
    QTest::newRow("first WordPress id (1)") << 1 << true;
}

void TestPost::hasRemoteId()
{
    QFETCH(int, remoteId);
    QFETCH(bool, expected);
    Post post;
    post.setRemoteId(remoteId);
    QCOMPARE(post.hasRemoteId(), expected);
}

// Duplicates are detected by exact, case-sensitive comparison: a second A is skipped, while a
// lower-case a is appended after it.
void TestPost::addCategory_skipsExactDuplicatesOnly()
{
    Post post;
    post.addCategory(QStringLiteral("A"));
    post.addCategory(QStringLiteral("A"));
    QCOMPARE(post.getCategories(), QStringList{QStringLiteral("A")});
    post.addCategory(QStringLiteral("a"));
    QCOMPARE(post.getCategories(), (QStringList{QStringLiteral("A"), QStringLiteral("a")}));
}

void TestPost::addTag_skipsExactDuplicatesOnly()
{
    Post post;
    post.addTag(QStringLiteral("Qt"));
    post.addTag(QStringLiteral("Qt"));
    post.addTag(QStringLiteral("qt"));
    QCOMPARE(post.getTags(), (QStringList{QStringLiteral("Qt"), QStringLiteral("qt")}));
}

// setTags stores the list as given, duplicates included, and removeTag then drops both x entries,
// leaving only y.
void TestPost::removeTag_removesEveryOccurrence()
{
    Post post;
    post.setTags({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x")});
    post.removeTag(QStringLiteral("x"));
    QCOMPARE(post.getTags(), QStringList{QStringLiteral("y")});
}

// Removal also compares case-sensitively: NEWS matches neither entry, and news removes only the
// lower-case one.
void TestPost::removeCategory_ofAbsentName_changesNothing()
{
    Post post;
    post.setCategories({QStringLiteral("News"), QStringLiteral("news")});
    post.removeCategory(QStringLiteral("NEWS"));
    QCOMPARE(post.getCategories(), (QStringList{QStringLiteral("News"), QStringLiteral("news")}));
    post.removeCategory(QStringLiteral("news"));
    QCOMPARE(post.getCategories(), QStringList{QStringLiteral("News")});
}

// Only addCategory skips duplicates; setCategories stores the given list unchanged.
void TestPost::setCategories_keepsDuplicates()
{
    Post post;
    post.setCategories({QStringLiteral("A"), QStringLiteral("A")});
    QCOMPARE(post.getCategories(), (QStringList{QStringLiteral("A"), QStringLiteral("A")}));
}

// Checks both copy construction and assignment. After each, edits to the copy's lists and title
// must leave the original as it was.
void TestPost::copy_isIndependentOfItsSource()
{
    Post original;
    original.setTitle(QStringLiteral("first"));
    original.addCategory(QStringLiteral("A"));
    original.addTag(QStringLiteral("t"));

    Post copy = original;
    copy.addCategory(QStringLiteral("B"));
    copy.removeTag(QStringLiteral("t"));
    copy.setTitle(QStringLiteral("second"));

    QCOMPARE(original.getTitle(), QStringLiteral("first"));
    QCOMPARE(original.getCategories(), QStringList{QStringLiteral("A")});
    QCOMPARE(original.getTags(), QStringList{QStringLiteral("t")});

    Post assigned;
    assigned = original;
    assigned.setTags({});
    QCOMPARE(original.getTags(), QStringList{QStringLiteral("t")});
}

// Default terms have id -1 and no name. setId replaces the id given to the constructor and leaves
// the name alone.
void TestPost::terms_defaultAndConstructed()
{
    QCOMPARE(Category().getId(), -1);
    QVERIFY(Category().getName().isEmpty());
    QCOMPARE(Tag().getId(), -1);
    QVERIFY(Tag().getName().isEmpty());

    Category category(7, QStringLiteral("新闻"));
    category.setId(9);
    QCOMPARE(category.getId(), 9);
    QCOMPARE(category.getName(), QStringLiteral("新闻"));
    const Tag tag(3, QStringLiteral("qt"));
    QCOMPARE(tag.getId(), 3);
    QCOMPARE(tag.getName(), QStringLiteral("qt"));
}

// name() must give the plain type names, including the QList forms, so that a lookup of these
// types by their name string finds them.
void TestPost::metaTypes_areRegisteredUnderTheirNames()
{
    QCOMPARE(QByteArray(QMetaType::fromType<Post>().name()), QByteArray("Post"));
    QCOMPARE(QByteArray(QMetaType::fromType<Category>().name()), QByteArray("Category"));
    QCOMPARE(QByteArray(QMetaType::fromType<Tag>().name()), QByteArray("Tag"));
    QCOMPARE(QByteArray(QMetaType::fromType<QList<Post>>().name()), QByteArray("QList<Post>"));
    QCOMPARE(QByteArray(QMetaType::fromType<QList<Category>>().name()),
             QByteArray("QList<Category>"));
    QCOMPARE(QByteArray(QMetaType::fromType<QList<Tag>>().name()), QByteArray("QList<Tag>"));
}

QUILLMATE_TEST_MAIN(TestPost)
#include "tst_post.moc"
