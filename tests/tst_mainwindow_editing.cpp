/*
 * Drives the main editor window against a real store file. Each test seeds posts, categories or
 * tags through DatabaseManager, builds a window, acts on its widgets by object name through the
 * WindowTesting helpers, and then checks three things: the widgets, the message boxes recorded by
 * MessageBoxHelper, and what the store holds. init() deletes and reinitializes the store before
 * every test and sets the first site's display name, which new posts take as their author. The
 * helpers in the anonymous namespace turn data-tag strings into user actions and let one test body
 * cover both categories and tags. Tests create MessageBoxHelper and LogCapture before the window
 * and set an answer before the action that may prompt.
 */
#include "logcapture.h"
#include "messageboxhelper.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"
#include "ui/quillmate.h"
#include "windowtesting.h"

#include <QtSql>
#include <QtTest>
#include <QtWidgets>

using StoreTesting::firstSite;

// Writing posts in the main window: the two lists, opening a post, New / Save / Cancel /
// closing with the unsaved-changes prompt, and adding and removing categories and tags.
// Every test starts from an empty store and drives the window by object names.

using namespace WindowTesting;

namespace {

using Box = MessageBoxHelper::Box;

// Set as the first site's display name in init() and used as the author by storePost(), so
// comparisons against it show that new posts take the display name.
const QString authorName = QStringLiteral("林小笺");

// The expected boxes are compared by value with boxes.seen(). Title, text and kind (question,
// information or warning) must all match what the window shows exactly, or every check using them
// fails. askToSave is the unsaved-changes prompt, and the answer a test sets decides what follows
// it.
const Box askToSave = MessageBoxHelper::question(
    QStringLiteral("保存更改"), QStringLiteral("您有未保存的更改。是否保存？"));
// Shown after each successful save, including the immediate saves that adding a category or tag
// performs.
const Box savedBox
    = MessageBoxHelper::information(QStringLiteral("保存成功"), QStringLiteral("文章已成功保存。"));
// Shown when the title is empty after trimming, whether the save came from the Save button, a Yes
// to the prompt or adding a term to a new post.
const Box titleMissing = MessageBoxHelper::warning(
    QStringLiteral("标题为空"), QStringLiteral("请输入文章标题后再保存。"));
// Shown when the store refuses the write; save_storeFailure_saysSoAndStaysUnsaved provokes it by
// closing the store first.
const Box saveFailed = MessageBoxHelper::warning(
    QStringLiteral("保存失败"), QStringLiteral("无法保存文章。请稍后再试。"));

// The location depends on the organization and application names set in initTestCase(). init()
// deletes this file to give each test an empty store, so the path must be the one the store opens.
QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

// The time defaults to 09:30 because list entries show only the date, so most callers give just
// the day.
QDateTime at(int year, int month, int day, int hour = 9, int minute = 30)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Stores a post as the program would and returns its local id.
int storePost(const QString &title, const QDateTime &date, PostStatus status,
    const QStringList &categories = {}, const QStringList &tags = {})
{
    // The content is built from the title. storedPost_edited_everyWayOutAsks_data rebuilds the
    // same text for its expected stored content, so the two must change together.
    Post post(-1, title, QStringLiteral("正文 of ") + title, QString(), date, authorName, status);
    post.setCategories(categories);
    post.setTags(tags);
    // An id of -1 marks the post as new, and the id read afterwards is the one the save gave it.
    // Returning -1 on failure lets the 250-post loop check for a value above zero.
    if (!DatabaseManager::instance()->savePost(firstSite, post))
        return -1;
    return post.getId();
}

// Callers that compare titles or terms sort them first, so the order the store returns is not
// relied on.
QList<Post> storedPosts()
{
    return DatabaseManager::instance()->getAllPosts(firstSite, false);
}

QListView *list(const Quillmate &window, const char *name)
{
    return child<QListView>(window, name);
}

// Clicks an entry as a user does; the entry's tab is brought to the front first.
void clickEntry(const Quillmate &window, const char *listName, int row)
{
    QListView *entries = list(window, listName);
    auto *tabs = child<QTabWidget>(window, "sidebarTabs");
    tabs->setCurrentIndex(entries == list(window, "postsListWidget") ? 0 : 1);
    const QRect rect = entries->visualRect(entry(entries, row));
    QTest::mouseClick(entries->viewport(), Qt::LeftButton, {}, rect.center());
}

// Selects an entry on its tab and chooses "打开文章".
void openWithAction(const Quillmate &window, const char *listName, int row)
{
    QListView *entries = list(window, listName);
    child<QTabWidget>(window, "sidebarTabs")
        ->setCurrentIndex(entries == list(window, "postsListWidget") ? 0 : 1);
    entries->setCurrentIndex(entry(entries, row));
    trigger(window, "actionOpen");
}

// Formatted to whole seconds, so milliseconds kept in the store do not appear in the comparison.
QString shownDate(const Quillmate &window)
{
    return child<QDateTimeEdit>(window, "publishDateEdit")
        ->dateTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The edits a user can make to an opened post, by name.
void applyEdit(Quillmate &window, const QString &what)
{
    if (what == QLatin1String("title")) {
        // The keys go in at the cursor, after the loaded title, so "Stored" becomes "Stored!".
        QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("!"));
    } else if (what == QLatin1String("spaces after the title")) {
        // Only trailing spaces are added, and the title is stored trimmed, so the window should
        // see no change.
        QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("  "));
    } else if (what == QLatin1String("content")) {
        QTest::keyClicks(child<QPlainTextEdit>(window, "contentEdit"), QStringLiteral("x"));
    } else if (what == QLatin1String("content typed and erased")) {
        auto *content = child<QPlainTextEdit>(window, "contentEdit");
        QTest::keyClicks(content, QStringLiteral("x"));
        QTest::keyClick(content, Qt::Key_Backspace);
    } else if (what == QLatin1String("excerpt")) {
        QTest::keyClicks(lineEdit(window, "excerptEdit"), QStringLiteral("x"));
    } else if (what == QLatin1String("publish date")) {
        // Key_Up steps the current section of the date editor up by one.
        QTest::keyClick(child<QDateTimeEdit>(window, "publishDateEdit"), Qt::Key_Up);
    } else if (what == QLatin1String("author")) {
        QTest::keyClicks(lineEdit(window, "authorEdit"), QStringLiteral("x"));
    } else if (what == QLatin1String("featured image URL")) {
        QTest::keyClicks(lineEdit(window, "featuredImageUrlEdit"), QStringLiteral("x"));
    } else if (what == QLatin1String("draft box")) {
        click(window, "isDraftCheckBox");
    } else if (what == QLatin1String("category removed")) {
        // The remove buttons act only on the selected entry, so row 0 is selected first.
        child<QListWidget>(window, "categoriesList")->setCurrentRow(0);
        click(window, "removeCategoryButton");
    } else if (what == QLatin1String("tag removed")) {
        child<QListWidget>(window, "tagsList")->setCurrentRow(0);
        click(window, "removeTagButton");
    } else if (what == QLatin1String("category added, which saves")) {
        // Adding a term saves the post at once, so after this edit nothing is left unsaved and
        // closing asks nothing.
        QTest::keyClicks(
            child<QComboBox>(window, "categoryCombo")->lineEdit(), QStringLiteral("Food"));
        click(window, "addCategoryButton");
    } else if (what != QLatin1String("nothing")) {
        // Reached only for a misspelled data tag; the failure names the tag.
        QFAIL(qPrintable(QStringLiteral("unknown edit ") + what));
    }
}

// The ways of leaving the post in the editor, by name.
void leave(Quillmate &window, const QString &how)
{
    if (how == QLatin1String("closing"))
        window.close();
    else if (how == QStringLiteral("退出"))
        trigger(window, "actionExit");
    else if (how == QLatin1String("New"))
        trigger(window, "actionNew");
    else if (how == QLatin1String("Cancel"))
        click(window, "cancelButton");
    else if (how == QLatin1String("clicking another post"))
        clickEntry(window, "draftsListWidget", 0);
    else if (how == QStringLiteral("打开文章 on another post"))
        openWithAction(window, "draftsListWidget", 0);
    else
        QFAIL(qPrintable(QStringLiteral("unknown way out ") + how));
}

// The category and tag sides of the editor differ only in their widgets and hint text.
struct TermWidgets
{
    QLineEdit *name;
    QListWidget *entries;
    // Object names passed to click(), not widget pointers.
    const char *addButton;
    const char *removeButton;
};

TermWidgets termWidgets(const Quillmate &window, const QString &kind)
{
    // Any kind other than "category" gives the tag widgets.
    if (kind == QLatin1String("category"))
        return { child<QComboBox>(window, "categoryCombo")->lineEdit(),
            child<QListWidget>(window, "categoriesList"), "addCategoryButton",
            "removeCategoryButton" };
    return { lineEdit(window, "tagEdit"), child<QListWidget>(window, "tagsList"), "addTagButton",
        "removeTagButton" };
}

QStringList storedTerms(const Post &post, const QString &kind)
{
    // Reads the same side of a stored post that termWidgets() picks in the window, so one test
    // body can check either kind.
    return kind == QLatin1String("category") ? post.getCategories() : post.getTags();
}

} // namespace

// Each private slot is a test. A slot ending in _data supplies the rows for the slot of the same
// name without the suffix, and QtTest calls init() before every test and every row.
class TestMainWindowEditing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // The lists
    void startUp_listsShowStoredPost_data();
    void startUp_listsShowStoredPost();
    void startUp_emptyStore_showsDisabledPlaceholdersWithoutId();
    void lists_newestFirst_eachStatusInItsList();
    void lists_readFurtherEntriesAsTheyComeIntoView();
    void startUp_logsWhatItLoads();

    // Opening
    void open_showsEveryField_data();
    void open_showsEveryField();
    void openAction_withNothingSelectedOnVisibleTab_doesNothing();
    void open_whileNewPostUnsaved_asksFirst_data();
    void open_whileNewPostUnsaved_asksFirst();

    // The editing lifecycle
    void new_twice_asksOnSecond_noDiscards();
    void promptYes_withEmptyTitle_showsTitleMissing_keepsEverything_data();
    void promptYes_withEmptyTitle_showsTitleMissing_keepsEverything();
    void save_title_data();
    void save_title();
    void save_draftBoxDecidesTheList();
    void save_twice_insertsThenUpdates();
    void save_storeFailure_saysSoAndStaysUnsaved();
    void cancel_answeredNo_resetsToDefaults();
    void close_asksOnlyWhenSomethingWouldBeLost_data();
    void close_asksOnlyWhenSomethingWouldBeLost();
    void untouchedEditor_afterTheDisplayNameChanged_asksNothing_data();
    void untouchedEditor_afterTheDisplayNameChanged_asksNothing();
    void storedPost_editedField_asksBeforeClosing_data();
    void storedPost_editedField_asksBeforeClosing();
    void storedPost_edited_everyWayOutAsks_data();
    void storedPost_edited_everyWayOutAsks();

    // Categories and tags
    void addTerm_trimmedAndSaved_exactDuplicateIgnored_data();
    void addTerm_trimmedAndSaved_exactDuplicateIgnored();
    void addTerm_blankName_showsHint_data();
    void addTerm_blankName_showsHint();
    void removeTerm_selected_reachesStoreWithNextSave_data();
    void removeTerm_selected_reachesStoreWithNextSave();
    void addTerm_withNoCurrentPost_goesIntoTheSavedPost_data();
    void addTerm_withNoCurrentPost_goesIntoTheSavedPost();
    void comboAndCompleter_filledAtStartUpAndOnNew();
    void tagCompleter_offersTravelForTr();
    void categoryCombo_enter_addsNoEntry();
};

void TestMainWindowEditing::initTestCase()
{
    // These names decide where AppDataLocation points, hence storeFile(). They must match the
    // names the display-name test passes to QSettings when it restores the user name.
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
    // Closing a window must not end the test run.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestMainWindowEditing::init()
{
    // The store is closed before its file is deleted, so initialize() opens a new, empty file
    // rather than keeping the old one.
    DatabaseManager::instance()->close();
    QFile::remove(storeFile());
    // QVERIFY ends the test here if the store cannot be set up, so no test runs against a missing
    // store.
    QVERIFY(DatabaseManager::instance()->initialize());
    // New posts take the shown site's display name as their author.
    QVERIFY(DatabaseManager::instance()->updateSite(Site(1, {}, {}, authorName)));
}

// ---- The lists ----

void TestMainWindowEditing::startUp_listsShowStoredPost_data()
{
    // entry is the exact text expected in the list, built from the title and the date.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("entry");

    // Thirty characters is the cut-off. A 30-character title is shown whole; with a 31st
    // character, only the first 30 remain and "..." is appended before the date.
    const QString thirty = QStringLiteral("123456789012345678901234567890");
    QTest::newRow("title and date") << "Hello" << at(2024, 3, 5) << "Hello (2024-03-05)";
    QTest::newRow("30 characters, whole") << thirty << at(2024, 3, 5) << thirty + " (2024-03-05)";
    QTest::newRow("31 characters, cut to 30 and dots")
        << thirty + "X" << at(2024, 3, 5) << thirty + "... (2024-03-05)";
    // Thirty-one copies of one non-Latin character. The cut counts characters, so 30 of them
    // remain plus "...".
    QTest::newRow("31 Chinese characters") << QString(31, QChar(0x7B14)) << at(2024, 3, 5)
                                           << QString(30, QChar(0x7B14)) + "... (2024-03-05)";
    // A post with no valid date shows empty parentheses rather than being left out.
    QTest::newRow("invalid date") << "Hello" << QDateTime() << "Hello ()";
    QTest::newRow("one-digit month and day") << "Hello" << at(2024, 1, 9) << "Hello (2024-01-09)";
    // The expected text uses the same yyyy-MM-dd format on this date, so the row holds whatever Qt
    // prints for a three-digit year instead of a hand-written literal.
    const QDateTime early(QDate(999, 12, 31), QTime(10, 0));
    QTest::newRow("three-digit year")
        << "Hello" << early
        << QStringLiteral("Hello (%1)").arg(early.toString(QStringLiteral("yyyy-MM-dd")));
    // A title containing %1 and %2 would be altered if the entry were built by substituting the
    // title into a format with further arg() calls; it must come through unchanged.
    QTest::newRow("markers in the title, shown literally")
        << "50%1 off %2" << at(2024, 3, 5) << "50%1 off %2 (2024-03-05)";
}

void TestMainWindowEditing::startUp_listsShowStoredPost()
{
    QFETCH(QString, title);
    QFETCH(QDateTime, date);
    QFETCH(QString, entry);
    // The same title is stored once with each status, so each list should hold exactly one entry
    // for it.
    const int published = storePost(title, date, PostStatus::Published);
    const int draft = storePost(title, date, PostStatus::Draft);

    MessageBoxHelper boxes;
    Quillmate window;

    // For each list, the test checks four things: the shown text, the tooltip (the whole title,
    // uncut, then the status label), the post's store id under Qt::UserRole, and that the entry is
    // enabled.
    for (const auto &[listName, id, status] :
        { std::tuple { "postsListWidget", published, "已发布" },
            std::tuple { "draftsListWidget", draft, "草稿" } }) {
        const QListView *entries = list(window, listName);
        QCOMPARE(entryCount(entries), 1);
        const QModelIndex item = WindowTesting::entry(entries, 0);
        QCOMPARE(item.data().toString(), entry);
        QCOMPARE(item.data(Qt::ToolTipRole).toString(),
            title + QStringLiteral("\n状态：") + QString::fromUtf8(status));
        QCOMPARE(item.data(Qt::UserRole), QVariant(id));
        QVERIFY(item.flags() & Qt::ItemIsEnabled);
    }
    // Loading the lists at start-up shows no box.
    QCOMPARE(boxes.seen(), QList<Box>());
}

void TestMainWindowEditing::startUp_emptyStore_showsDisabledPlaceholdersWithoutId()
{
    MessageBoxHelper boxes;
    Quillmate window;
    // The window is shown so the placeholders and minimum widths are checked on a laid-out window.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    for (const auto &[listName, text] : { std::pair { "postsListWidget", "暂无已发布文章" },
             std::pair { "draftsListWidget", "暂无草稿" } }) {
        QListView *entries = list(window, listName);
        QCOMPARE(texts(entries), QStringList { QString::fromUtf8(text) });
        const QModelIndex placeholder = entry(entries, 0);
        // A placeholder is disabled and carries no id under Qt::UserRole, so there is no post for
        // a click to open.
        QVERIFY(!(placeholder.flags() & Qt::ItemIsEnabled));
        QVERIFY(!placeholder.data(Qt::UserRole).isValid());
        QCOMPARE(entries->minimumWidth(), 200);
    }

    // A click on a placeholder opens nothing.
    lineEdit(window, "titleEdit")->setText(QStringLiteral("Draft in progress"));
    // Had the click tried to open anything, the typed title would have raised the save prompt or
    // been replaced. The unchanged text and the empty box list show the click did nothing.
    clickEntry(window, "postsListWidget", 0);
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("Draft in progress"));
    QCOMPARE(boxes.seen(), QList<Box>());
}

void TestMainWindowEditing::lists_newestFirst_eachStatusInItsList()
{
    // Dates are interleaved across the two statuses, so each list must be sorted by date, newest
    // first, on its own.
    storePost(QStringLiteral("Published January"), at(2024, 1, 10), PostStatus::Published);
    storePost(QStringLiteral("Draft February"), at(2024, 2, 10), PostStatus::Draft);
    storePost(QStringLiteral("Published March"), at(2024, 3, 10), PostStatus::Published);
    storePost(QStringLiteral("Draft April"), at(2024, 4, 10), PostStatus::Draft);
    // A status number this program never writes is no published post; it is shown among the
    // drafts rather than hidden from both lists.
    const int odd = storePost(QStringLiteral("Pending May"), at(2024, 5, 10), PostStatus::Draft);
    // Goes past savePost on Qt's default connection to give the row status 2. QVERIFY fails the
    // test if the update cannot run.
    QSqlQuery query(QSqlDatabase::database());
    QVERIFY(query.exec(QStringLiteral("UPDATE posts SET status = 2 WHERE id = %1").arg(odd)));

    // The lists are read without showing the window, so they must be filled when the window is
    // constructed.
    Quillmate window;

    QCOMPARE(texts(list(window, "postsListWidget")),
        (QStringList { "Published March (2024-03-10)", "Published January (2024-01-10)" }));
    QCOMPARE(texts(list(window, "draftsListWidget")),
        (QStringList { "Pending May (2024-05-10)", "Draft April (2024-04-10)",
            "Draft February (2024-02-10)" }));
}

void TestMainWindowEditing::lists_readFurtherEntriesAsTheyComeIntoView()
{
    DatabaseManager *store = DatabaseManager::instance();
    // The 250 inserts are wrapped in beginBatch() and commitBatch(), and each step is verified.
    QVERIFY(store->beginBatch());
    // The posts are one day apart from 2024-01-01, in a leap year. January to August hold 244
    // days, so day 244 is 2024-09-01 and day 249, the newest, is 2024-09-06.
    for (int day = 0; day < 250; ++day) {
        QVERIFY(storePost(QStringLiteral("Day %1").arg(day), at(2024, 1, 1).addDays(day),
                    PostStatus::Published)
            > 0);
    }
    QVERIFY(store->commitBatch());

    Quillmate window;
    window.show();
    // The view must be shown and sized, because how many entries are read at first depends on what
    // is in view.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QListView *posts = list(window, "postsListWidget");
    // Only what is in view, and a little more, is read at first.
    QVERIFY2(entryCount(posts) < 250, qPrintable(QString::number(entryCount(posts))));
    QCOMPARE(texts(posts).constFirst(), QStringLiteral("Day 249 (2024-09-06)"));

    // Scrolling to the end reads the rest, page by page, in order.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            posts->scrollToBottom();
            return entryCount(posts) == 250;
        }(),
        10000);
    QCOMPARE(texts(posts).constLast(), QStringLiteral("Day 0 (2024-01-01)"));
    // An entry read late by scrolling must still open. The title "Day 0" confirms that the last
    // post as getAllPosts(firstSite, true) returns it is the earliest.
    QVERIFY(openPost(window, store->getAllPosts(firstSite, true).constLast().getId()));
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("Day 0"));
}

void TestMainWindowEditing::startUp_logsWhatItLoads()
{
    storePost(QStringLiteral("Hello"), at(2024, 3, 5), PostStatus::Published);
    storePost(QStringLiteral("Notes"), at(2024, 3, 4), PostStatus::Draft);
    Category category(-1, QStringLiteral("News"));
    // saveCategory and saveTag fill in the store ids, which the expected log lines quote.
    DatabaseManager::instance()->saveCategory(firstSite, category);
    Tag tag(-1, QStringLiteral("Travel"));
    DatabaseManager::instance()->saveTag(firstSite, tag);

    // Created before the window, so the lines logged while the window is constructed are captured.
    LogCapture log;
    Quillmate window;

    // The order matters: published posts, then drafts, then categories, then tags, each count
    // followed by its per-item lines.
    const QStringList expected {
        // One line per list, however long it is.
        QStringLiteral("加载已发布文章： 1 篇"),
        QStringLiteral("加载草稿： 1 篇"),
        QStringLiteral("加载所有分类，共 1 个"),
        QStringLiteral("添加分类到下拉列表: ID= %1 名称= \"News\"").arg(category.getId()),
        QStringLiteral("加载所有标签，共 1 个"),
        QStringLiteral("添加标签到自动完成列表: ID= %1 名称= \"Travel\"").arg(tag.getId()),
    };
    // The per-post prefixes are in the filter but not in expected, so any per-post line logged at
    // start-up makes the comparison fail.
    const QStringList windowPrefixes { "加载已发布文章：", "添加文章到列表：", "添加草稿到列表：",
        "加载草稿：", "加载所有", "添加分类到下拉列表:", "添加标签到自动完成列表:" };
    QStringList loaderLines;
    for (const QString &line : log.lines()) {
        for (const QString &prefix : windowPrefixes) {
            if (line.startsWith(prefix)) {
                loaderLines << line;
                // A line is collected once, even if it matched more than one prefix.
                break;
            }
        }
    }
    QCOMPARE(loaderLines, expected);
}

// ---- Opening ----

void TestMainWindowEditing::open_showsEveryField_data()
{
    QTest::addColumn<QString>("listName");
    QTest::addColumn<bool>("byAction");
    QTest::addColumn<bool>("draft");

    QTest::newRow("click, published") << "postsListWidget" << false << false;
    QTest::newRow("click, draft") << "draftsListWidget" << false << true;
    QTest::newRow("打开文章, published tab") << "postsListWidget" << true << false;
    QTest::newRow("打开文章, drafts tab") << "draftsListWidget" << true << true;
}

void TestMainWindowEditing::open_showsEveryField()
{
    QFETCH(QString, listName);
    QFETCH(bool, byAction);
    QFETCH(bool, draft);

    // Stored dates keep milliseconds that the editor does not show.
    Post post(-1, QStringLiteral("旅行笔记"), QStringLiteral("第一行\n第二行"),
        QStringLiteral("摘要文字"), QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 456)),
        QStringLiteral("作者甲"), draft ? PostStatus::Draft : PostStatus::Published);
    post.setFeaturedImageUrl(QStringLiteral("https://example.org/cover.jpg"));
    post.setCategories({ QStringLiteral("Travel"), QStringLiteral("News") });
    post.setTags({ QStringLiteral("spring"), QStringLiteral("Kyoto") });
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, post));

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The helpers take a const char*, and the QByteArray keeps the Latin-1 bytes alive for the
    // call.
    const QByteArray name = listName.toLatin1();
    if (byAction)
        openWithAction(window, name.constData(), 0);
    else
        clickEntry(window, name.constData(), 0);

    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("旅行笔记"));
    QVERIFY(lineEdit(window, "titleEdit")->isEnabled());
    QCOMPARE(child<QPlainTextEdit>(window, "contentEdit")->toPlainText(),
        QStringLiteral("第一行\n第二行"));
    QCOMPARE(lineEdit(window, "excerptEdit")->text(), QStringLiteral("摘要文字"));
    // The stored time has 456 ms, but the editor shows and compares whole seconds.
    QCOMPARE(shownDate(window), QStringLiteral("2024-03-05 10:20:30"));
    QCOMPARE(lineEdit(window, "authorEdit")->text(), QStringLiteral("作者甲"));
    QCOMPARE(lineEdit(window, "featuredImageUrlEdit")->text(),
        QStringLiteral("https://example.org/cover.jpg"));
    QCOMPARE(child<QCheckBox>(window, "isDraftCheckBox")->isChecked(), draft);
    QCOMPARE(
        texts(child<QListWidget>(window, "categoriesList")), (QStringList { "Travel", "News" }));
    QCOMPARE(texts(child<QListWidget>(window, "tagsList")), (QStringList { "spring", "Kyoto" }));
    QCOMPARE(boxes.seen(), QList<Box>());

    // Untouched, the opened post leaves without a word, milliseconds and all.
    QVERIFY(window.close());
    QCOMPARE(boxes.seen(), QList<Box>());
}

void TestMainWindowEditing::openAction_withNothingSelectedOnVisibleTab_doesNothing()
{
    storePost(QStringLiteral("Published"), at(2024, 3, 5), PostStatus::Published);
    storePost(QStringLiteral("Draft"), at(2024, 3, 6), PostStatus::Draft);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A selection on the hidden tab does not count.
    QListView *drafts = list(window, "draftsListWidget");
    // The drafts entry is selected while the drafts list is not on the visible tab, and the
    // published tab is then shown.
    drafts->setCurrentIndex(entry(drafts, 0));
    child<QTabWidget>(window, "sidebarTabs")->setCurrentIndex(0);
    // Precondition: the visible list has no selection, so actionOpen has nothing to act on.
    QVERIFY(!list(window, "postsListWidget")->currentIndex().isValid());

    trigger(window, "actionOpen");

    // An empty editor after the action shows that the hidden selection was not opened.
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QString());
    QCOMPARE(child<QPlainTextEdit>(window, "contentEdit")->toPlainText(), QString());
    QCOMPARE(boxes.seen(), QList<Box>());
}

void TestMainWindowEditing::open_whileNewPostUnsaved_asksFirst_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<Box>>("expectedBoxes");
    QTest::addColumn<QString>("titleShown");
    QTest::addColumn<QStringList>("storedTitles");

    // Three answers for each way of opening. Yes saves "Fresh" and then opens the stored draft, so
    // both titles are stored. No drops "Fresh" and opens the draft. Cancel stays on "Fresh" and
    // stores nothing.
    for (const char *how : { "clicking another post", "打开文章 on another post" }) {
        QTest::addRow("%s, Yes", how)
            << how << int(QMessageBox::Yes) << QList<Box> { askToSave, savedBox } << "Stored draft"
            << QStringList { "Stored draft", "Fresh" };
        QTest::addRow("%s, No", how) << how << int(QMessageBox::No) << QList<Box> { askToSave }
                                     << "Stored draft" << QStringList { "Stored draft" };
        QTest::addRow("%s, Cancel", how)
            << how << int(QMessageBox::Cancel) << QList<Box> { askToSave } << "Fresh"
            << QStringList { "Stored draft" };
    }
}

void TestMainWindowEditing::open_whileNewPostUnsaved_asksFirst()
{
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(QList<Box>, expectedBoxes);
    QFETCH(QString, titleShown);
    QFETCH(QStringList, storedTitles);
    // Older than today, so that the new post is listed above it after a save.
    storePost(QStringLiteral("Stored draft"), at(2020, 1, 1), PostStatus::Draft);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // After New the editor holds an empty post, and typing a title gives it something to lose.
    trigger(window, "actionNew");
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Fresh"));

    // The answer is set before the action, because the prompt appears inside it.
    boxes.answer(QMessageBox::StandardButton(answer));
    if (how == QLatin1String("clicking another post")) {
        clickEntry(window, "draftsListWidget", 0);
    } else {
        openWithAction(window, "draftsListWidget", 0);
    }

    QCOMPARE(boxes.seen(), expectedBoxes);
    QCOMPARE(lineEdit(window, "titleEdit")->text(), titleShown);
    QStringList titles;
    for (const Post &post : storedPosts())
        titles << post.getTitle();
    // Both sides are sorted, since the store's order is not what is being tested; storedTitles is
    // a local copy from QFETCH.
    titles.sort();
    storedTitles.sort();
    QCOMPARE(titles, storedTitles);
}

// ---- The editing lifecycle ----

void TestMainWindowEditing::new_twice_asksOnSecond_noDiscards()
{
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    trigger(window, "actionNew");
    // The first New starts from an empty editor, which has nothing to lose, so no box appears.
    QCOMPARE(boxes.seen(), QList<Box>());
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Thrown away"));

    boxes.answer(QMessageBox::No);
    // With the title typed, the second New asks. The answer No drops the text without storing it.
    trigger(window, "actionNew");

    QCOMPARE(boxes.seen(), QList<Box> { askToSave });
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QString());
    QVERIFY(storedPosts().isEmpty());
    // The second New left a new post nobody has written in yet: leaving loses nothing.
    boxes.clear();
    QVERIFY(window.close());
    QCOMPARE(boxes.seen(), QList<Box>());
}

void TestMainWindowEditing::promptYes_withEmptyTitle_showsTitleMissing_keepsEverything_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closing") << "closing";
    QTest::newRow("退出") << "退出";
    QTest::newRow("New") << "New";
    QTest::newRow("Cancel") << "Cancel";
}

void TestMainWindowEditing::promptYes_withEmptyTitle_showsTitleMissing_keepsEverything()
{
    QFETCH(QString, how);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    trigger(window, "actionNew");
    // The content is typed but no title is, so a Yes to the prompt leads into the empty-title
    // check.
    QTest::keyClicks(child<QPlainTextEdit>(window, "contentEdit"), QStringLiteral("Body text"));

    boxes.answer(QMessageBox::Yes);
    // Whichever way is used, the save fails on the title and the action is abandoned.
    leave(window, how);

    QCOMPARE(boxes.seen(), (QList<Box> { askToSave, titleMissing }));
    // For "closing" and "退出", the window still being visible shows the close was refused.
    QVERIFY(window.isVisible());
    QCOMPARE(
        child<QPlainTextEdit>(window, "contentEdit")->toPlainText(), QStringLiteral("Body text"));
    // Focus moves to the title field so the user can type the missing title.
    QCOMPARE(window.focusWidget(), lineEdit(window, "titleEdit"));
    QVERIFY(storedPosts().isEmpty());

    // Still the same unsaved post: the next attempt asks again.
    boxes.clear();
    // No this time, so the close goes through and the test ends without text left behind.
    boxes.answer(QMessageBox::No);
    QVERIFY(window.close());
    QCOMPARE(boxes.seen(), QList<Box> { askToSave });
}

void TestMainWindowEditing::save_title_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<Box>>("expectedBoxes");
    QTest::addColumn<QString>("storedTitle"); // empty: nothing stored

    // Typed "  Hello  " is stored as "Hello", while the field keeps the spaces.
    QTest::newRow("padded, stored trimmed") << "  Hello  " << QList<Box> { savedBox } << "Hello";
    QTest::newRow("only spaces") << "   " << QList<Box> { titleMissing } << "";
    QTest::newRow("empty") << "" << QList<Box> { titleMissing } << "";
}

void TestMainWindowEditing::save_title()
{
    QFETCH(QString, typed);
    QFETCH(QList<Box>, expectedBoxes);
    QFETCH(QString, storedTitle);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    trigger(window, "actionNew");
    QTest::keyClicks(lineEdit(window, "titleEdit"), typed);

    // Only the Save button is used here; save_draftBoxDecidesTheList uses actionSave.
    click(window, "saveButton");

    QCOMPARE(boxes.seen(), expectedBoxes);
    // The field keeps what was typed, spaces included.
    QCOMPARE(lineEdit(window, "titleEdit")->text(), typed);
    const QList<Post> posts = storedPosts();
    if (storedTitle.isEmpty()) {
        QVERIFY(posts.isEmpty());
        // A refused save puts focus on the title field, as the prompt path does.
        QCOMPARE(window.focusWidget(), lineEdit(window, "titleEdit"));
        return;
    }
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().getTitle(), storedTitle);
    // The author field of a new post starts with the display name set in init().
    QCOMPARE(posts.first().getAuthor(), authorName);
    // The saved post appears in the drafts list because a new post starts with the draft box
    // checked. Its entry is the title, then the stored date as yyyy-MM-dd in parentheses.
    QCOMPARE(texts(list(window, "draftsListWidget")),
        QStringList { storedTitle + QStringLiteral(" (")
            + posts.first().getPublishDate().toString(QStringLiteral("yyyy-MM-dd"))
            + QLatin1Char(')') });

    // Saved and untouched: leaving asks nothing.
    boxes.clear();
    QVERIFY(window.close());
    QCOMPARE(boxes.seen(), QList<Box>());
}

void TestMainWindowEditing::save_draftBoxDecidesTheList()
{
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    trigger(window, "actionNew");
    // A new post starts as a draft.
    QVERIFY(child<QCheckBox>(window, "isDraftCheckBox")->isChecked());
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Draft"));
    trigger(window, "actionSave");
    QCOMPARE(storedPosts().size(), 1);
    QCOMPARE(storedPosts().first().getStatus(), PostStatus::Draft);

    trigger(window, "actionNew");
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Out"));
    // Unchecking the draft box makes the next save store the post as published.
    click(window, "isDraftCheckBox");
    trigger(window, "actionSave");

    QCOMPARE(boxes.seen(), (QList<Box> { savedBox, savedBox }));
    // Both entries carry today's date, because a new post's publish date starts at the current
    // time.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(texts(list(window, "postsListWidget")), QStringList { "Out (" + today + ")" });
    QCOMPARE(texts(list(window, "draftsListWidget")), QStringList { "Draft (" + today + ")" });
}

void TestMainWindowEditing::save_twice_insertsThenUpdates()
{
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    trigger(window, "actionNew");
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Once"));

    // The first save inserts the post and gives it an id.
    click(window, "saveButton");
    QCOMPARE(storedPosts().size(), 1);
    const int id = storedPosts().first().getId();

    QTest::keyClicks(child<QPlainTextEdit>(window, "contentEdit"), QStringLiteral("more"));
    // The second save, through the action, must update the same row rather than insert another.
    trigger(window, "actionSave");

    QCOMPARE(boxes.seen(), (QList<Box> { savedBox, savedBox }));
    const QList<Post> posts = storedPosts();
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().getId(), id);
    // The content of a new post starts empty, so it holds just the typed "more".
    QCOMPARE(posts.first().getContent(), QStringLiteral("more"));
    QCOMPARE(entryCount(list(window, "draftsListWidget")), 1);
    // The drafts list still has one entry, and it carries the same id as the first save.
    QCOMPARE(entryId(list(window, "draftsListWidget"), 0), QVariant(id));
}

void TestMainWindowEditing::save_storeFailure_saysSoAndStaysUnsaved()
{
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    trigger(window, "actionNew");
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Nowhere to go"));
    // With the store closed, the next save cannot be written.
    DatabaseManager::instance()->close();

    click(window, "saveButton");

    QCOMPARE(boxes.seen(), QList<Box> { saveFailed });
    // The lists were not refilled from the unreachable store.
    QCOMPARE(texts(list(window, "draftsListWidget")), QStringList { "暂无草稿" });
    // Still unsaved: leaving asks, and a refused close keeps the text.
    boxes.clear();
    boxes.answer(QMessageBox::Cancel);
    // close() returns false when the prompt is cancelled.
    QVERIFY(!window.close());
    QCOMPARE(boxes.seen(), QList<Box> { askToSave });
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("Nowhere to go"));
}

void TestMainWindowEditing::cancel_answeredNo_resetsToDefaults()
{
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    trigger(window, "actionNew");
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Abandoned"));
    QTest::keyClicks(child<QPlainTextEdit>(window, "contentEdit"), QStringLiteral("body"));
    QTest::keyClicks(lineEdit(window, "excerptEdit"), QStringLiteral("short"));
    QTest::keyClicks(lineEdit(window, "authorEdit"), QStringLiteral(" and friend"));
    QTest::keyClicks(lineEdit(window, "featuredImageUrlEdit"), QStringLiteral("http://x/y.png"));
    click(window, "isDraftCheckBox");
    // The date is set directly rather than by keys, to move it far from the current time.
    child<QDateTimeEdit>(window, "publishDateEdit")->setDateTime(at(2001, 1, 1));
    // Typed but not added: these belong to the combo and the tag field, not to the post.
    QTest::keyClicks(child<QComboBox>(window, "categoryCombo")->lineEdit(), QStringLiteral("Half"));
    QTest::keyClicks(lineEdit(window, "tagEdit"), QStringLiteral("typed"));

    boxes.answer(QMessageBox::No);
    // The bounds allow a second either side of the click, because the reset date is taken from the
    // clock during the click.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    click(window, "cancelButton");
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QCOMPARE(boxes.seen(), QList<Box> { askToSave });
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QString());
    QCOMPARE(
        lineEdit(window, "titleEdit")->placeholderText(), QStringLiteral("请在此输入文章标题"));
    QCOMPARE(child<QPlainTextEdit>(window, "contentEdit")->toPlainText(), QString());
    QCOMPARE(lineEdit(window, "excerptEdit")->text(), QString());
    // The author goes back to the display name, dropping the appended " and friend".
    QCOMPARE(lineEdit(window, "authorEdit")->text(), authorName);
    QCOMPARE(lineEdit(window, "featuredImageUrlEdit")->text(), QString());
    // The draft box is checked again, although it was unchecked above.
    QVERIFY(child<QCheckBox>(window, "isDraftCheckBox")->isChecked());
    const QDateTime shown = child<QDateTimeEdit>(window, "publishDateEdit")->dateTime();
    QVERIFY2(shown >= before && shown <= after, qPrintable(shown.toString(Qt::ISODate)));
    // Text typed into the category combo and the tag field survives the reset, because it was
    // never part of the post.
    QCOMPARE(child<QComboBox>(window, "categoryCombo")->currentText(), QStringLiteral("Half"));
    QCOMPARE(lineEdit(window, "tagEdit")->text(), QStringLiteral("typed"));
    QVERIFY(storedPosts().isEmpty());

    // The editor is empty now: leaving asks nothing.
    boxes.clear();
    QVERIFY(window.close());
    QCOMPARE(boxes.seen(), QList<Box>());
}

void TestMainWindowEditing::close_asksOnlyWhenSomethingWouldBeLost_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("asks");

    // The state string is read by prefix (new, opened, saved) and by suffix (typed, edited).
    // "empty, typed" matches no prefix, so it only types into the untouched editor.
    QTest::newRow("empty editor") << "empty" << false;
    QTest::newRow("text typed into the empty editor") << "empty, typed" << true;
    QTest::newRow("new post, untouched") << "new" << false;
    QTest::newRow("new post, typed") << "new, typed" << true;
    QTest::newRow("opened post, untouched") << "opened" << false;
    QTest::newRow("opened post, edited") << "opened, edited" << true;
    QTest::newRow("saved post, untouched") << "saved" << false;
    QTest::newRow("saved post, edited") << "saved, edited" << true;
}

void TestMainWindowEditing::close_asksOnlyWhenSomethingWouldBeLost()
{
    QFETCH(QString, state);
    QFETCH(bool, asks);
    storePost(QStringLiteral("Stored"), at(2024, 3, 5), PostStatus::Draft);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (state.startsWith(QLatin1String("new"))) {
        trigger(window, "actionNew");
    } else if (state.startsWith(QLatin1String("opened"))) {
        clickEntry(window, "draftsListWidget", 0);
    } else if (state.startsWith(QLatin1String("saved"))) {
        trigger(window, "actionNew");
        QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Saved"));
        click(window, "saveButton");
    }
    // Both suffixes mean the same edit: "words" typed into the content.
    if (state.endsWith(QLatin1String("typed")) || state.endsWith(QLatin1String("edited")))
        QTest::keyClicks(child<QPlainTextEdit>(window, "contentEdit"), QStringLiteral("words"));
    // Clears the savedBox left by the "saved" setup, so only boxes from the close are compared.
    boxes.clear();

    // Cancel means that any prompt keeps the window open, so closed must equal !asks and
    // visibility must equal asks.
    boxes.answer(QMessageBox::Cancel);
    const bool closed = window.close();

    QCOMPARE(boxes.seen(), asks ? QList<Box> { askToSave } : QList<Box>());
    QCOMPARE(closed, !asks);
    QCOMPARE(window.isVisible(), asks);
}

void TestMainWindowEditing::untouchedEditor_afterTheDisplayNameChanged_asksNothing_data()
{
    QTest::addColumn<bool>("newPost");
    QTest::addColumn<QString>("how");

    // The empty editor and a new post are each left by another post and by 退出 after the display
    // name changes.
    for (const char *how : { "clicking another post", "退出" }) {
        QTest::addRow("empty editor, %s", how) << false << how;
        QTest::addRow("new post, %s", how) << true << how;
    }
}

void TestMainWindowEditing::untouchedEditor_afterTheDisplayNameChanged_asksNothing()
{
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
    QFETCH(bool, newPost);
    QFETCH(QString, how);
    storePost(QStringLiteral("Stored"), at(2024, 3, 5), PostStatus::Draft);
    // Puts authorName back under user/name whenever the function returns, including the early
    // return of a failed check, so later tests see the same display name.
    const auto nameBack = qScopeGuard([] {
        QSettings(QStringLiteral("Larkspire"), QStringLiteral("Quillmate"))
            .setValue(QStringLiteral("user/name"), authorName);
    });

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (newPost)
        trigger(window, "actionNew");
    // The handler is set before the settings action opens the dialog. It fills the dialog's fields
    // by object name and presses Ok.
    boxes.handleDialog([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("urlEdit"))
            ->setText(QStringLiteral("https://blog.example.org"));
        dialog->findChild<QLineEdit *>(QStringLiteral("displayNameEdit"))
            ->setText(QStringLiteral("新的显示名称"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    trigger(window, "actionSettings");
    // The author field now shows the new name without the user having typed in it. Leaving must
    // still ask nothing.
    QCOMPARE(lineEdit(window, "authorEdit")->text(), QStringLiteral("新的显示名称"));
    boxes.clear();

    leave(window, how);

    QCOMPARE(boxes.seen(), QList<Box>());
    if (how == QLatin1String("clicking another post"))
        QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("Stored"));
    else
        QVERIFY(!window.isVisible());
    // The display name is the user's for the next post, the stored one keeps its author.
    QCOMPARE(storedPosts().size(), 1);
    // Only the stored post exists, and its author was not rewritten by the settings change.
    QCOMPARE(storedPosts().first().getAuthor(), authorName);
}

void TestMainWindowEditing::storedPost_editedField_asksBeforeClosing_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("asks");

    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("title") << "title" << true;
    // Both rows expected not to ask hold no lasting change. Trailing spaces are trimmed away, and
    // adding a category has already saved the post.
    QTest::newRow("spaces after the title, stored trimmed anyway")
        << "spaces after the title" << false;
    QTest::newRow("content") << "content" << true;
    QTest::newRow("content typed and erased") << "content typed and erased" << false;
    QTest::newRow("excerpt") << "excerpt" << true;
    QTest::newRow("publish date") << "publish date" << true;
    QTest::newRow("author") << "author" << true;
    QTest::newRow("featured image URL") << "featured image URL" << true;
    QTest::newRow("draft box") << "draft box" << true;
    QTest::newRow("category removed") << "category removed" << true;
    QTest::newRow("tag removed") << "tag removed" << true;
    QTest::newRow("category added, which saves") << "category added, which saves" << false;
}

void TestMainWindowEditing::storedPost_editedField_asksBeforeClosing()
{
    QFETCH(QString, edit);
    QFETCH(bool, asks);
    // The stored time has 999 ms. The editor shows whole seconds, so opening and leaving untouched
    // must not count that difference as an edit.
    Post post(-1, QStringLiteral("Stored"), QStringLiteral("Body"), QStringLiteral("Excerpt"),
        QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 999)), QStringLiteral("作者甲"),
        PostStatus::Draft);
    post.setFeaturedImageUrl(QStringLiteral("https://example.org/a.png"));
    post.setCategories({ QStringLiteral("News"), QStringLiteral("Travel") });
    post.setTags({ QStringLiteral("spring"), QStringLiteral("Kyoto") });
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, post));

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    clickEntry(window, "draftsListWidget", 0);
    applyEdit(window, edit);
    // Drops the savedBox from the "category added" edit, so only boxes from the close are
    // compared.
    boxes.clear();

    boxes.answer(QMessageBox::Cancel);
    const bool closed = window.close();

    QCOMPARE(boxes.seen(), asks ? QList<Box> { askToSave } : QList<Box>());
    QCOMPARE(closed, !asks);
}

void TestMainWindowEditing::storedPost_edited_everyWayOutAsks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("titleShown"); // what the editor holds afterwards
    QTest::addColumn<QString>("storedContent"); // of the edited post

    // Matches the content storePost() writes for the title "First".
    const QString original = QStringLiteral("正文 of First");
    const QString edited = original + QStringLiteral(", edited");
    // titleShown is what the editor holds afterwards. For example, "New, No" drops the edit and
    // leaves an empty new post, while "clicking another post, Yes" stores the edit and shows
    // "Second".
    QTest::newRow("closing, Yes") << "closing" << int(QMessageBox::Yes) << "First" << edited;
    QTest::newRow("closing, No") << "closing" << int(QMessageBox::No) << "First" << original;
    QTest::newRow("closing, Cancel")
        << "closing" << int(QMessageBox::Cancel) << "First" << original;
    QTest::newRow("New, No") << "New" << int(QMessageBox::No) << "" << original;
    QTest::newRow("New, Cancel") << "New" << int(QMessageBox::Cancel) << "First" << original;
    QTest::newRow("Cancel, No") << "Cancel" << int(QMessageBox::No) << "" << original;
    QTest::newRow("Cancel, Yes") << "Cancel" << int(QMessageBox::Yes) << "" << edited;
    QTest::newRow("clicking another post, Yes")
        << "clicking another post" << int(QMessageBox::Yes) << "Second" << edited;
    QTest::newRow("clicking another post, Cancel")
        << "clicking another post" << int(QMessageBox::Cancel) << "First" << original;
    QTest::newRow("打开文章 on another post, No")
        << "打开文章 on another post" << int(QMessageBox::No) << "Second" << original;
}

void TestMainWindowEditing::storedPost_edited_everyWayOutAsks()
{
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(QString, titleShown);
    QFETCH(QString, storedContent);
    // Drafts list newest first: "Second" is entry 0, "First" entry 1.
    const int first = storePost(QStringLiteral("First"), at(2024, 3, 1), PostStatus::Draft);
    storePost(QStringLiteral("Second"), at(2024, 3, 2), PostStatus::Draft);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Entry 1 is "First", the older of the two drafts.
    clickEntry(window, "draftsListWidget", 1);
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("First"));
    auto *content = child<QPlainTextEdit>(window, "contentEdit");
    // Moves the cursor to the end so ", edited" follows the loaded text and matches the edited
    // content in the data.
    content->moveCursor(QTextCursor::End);
    QTest::keyClicks(content, QStringLiteral(", edited"));

    boxes.answer(QMessageBox::StandardButton(answer));
    leave(window, how);

    QList<Box> expected { askToSave };
    // Every row asks first, and a Yes adds the savedBox of a successful save.
    if (answer == QMessageBox::Yes)
        expected << savedBox;
    QCOMPARE(boxes.seen(), expected);
    // Only a close that is not cancelled hides the window; every other way keeps it shown.
    QCOMPARE(window.isVisible(), how != QLatin1String("closing") || answer == QMessageBox::Cancel);
    QCOMPARE(lineEdit(window, "titleEdit")->text(), titleShown);
    QCOMPARE(DatabaseManager::instance()->getPostById(first).getContent(), storedContent);
    // A cancelled leave keeps the unsaved edit in the editor, as well as the stored original.
    if (titleShown == QLatin1String("First") && answer == QMessageBox::Cancel)
        QCOMPARE(content->toPlainText(), QStringLiteral("正文 of First, edited"));
}

// ---- Categories and tags ----

void TestMainWindowEditing::addTerm_trimmedAndSaved_exactDuplicateIgnored_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("category") << "category";
    QTest::newRow("tag") << "tag";
}

void TestMainWindowEditing::addTerm_trimmedAndSaved_exactDuplicateIgnored()
{
    QFETCH(QString, kind);
    // The post is a draft, so it is drafts entry 0 and can be opened by clicking.
    const int id = storePost(QStringLiteral("Post"), at(2024, 3, 5), PostStatus::Draft);

    MessageBoxHelper boxes;
    LogCapture log;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    clickEntry(window, "draftsListWidget", 0);
    const TermWidgets term = termWidgets(window, kind);

    // The padded name is added trimmed, and the name field is emptied after the add.
    QTest::keyClicks(term.name, QStringLiteral("  News  "));
    click(window, term.addButton);

    QCOMPARE(texts(term.entries), QStringList { "News" });
    QCOMPARE(term.name->text(), QString());
    // Adding a term to the open post saves the post at once.
    QCOMPARE(boxes.seen(), QList<Box> { savedBox });
    QCOMPARE(
        storedTerms(DatabaseManager::instance()->getPostById(id), kind), QStringList { "News" });
    QVERIFY(
        log.contains(kind == QLatin1String("category") ? QStringLiteral("已添加分类： \"News\"")
                                                       : QStringLiteral("已添加标签： \"News\"")));

    // The same name again: nothing at all, not even a save.
    boxes.clear();
    // The name field was emptied by the first add, so this types exactly "News".
    QTest::keyClicks(term.name, QStringLiteral("News"));
    click(window, term.addButton);
    QCOMPARE(texts(term.entries), QStringList { "News" });
    // A duplicate neither adds an entry nor saves.
    QCOMPARE(boxes.seen(), QList<Box>());

    // Letter case makes another name.
    term.name->clear();
    // The comparison is case-sensitive, so "news" is a new name and is saved.
    QTest::keyClicks(term.name, QStringLiteral("news"));
    click(window, term.addButton);
    QCOMPARE(texts(term.entries), (QStringList { "News", "news" }));
    QCOMPARE(boxes.seen(), QList<Box> { savedBox });
    QCOMPARE(storedTerms(DatabaseManager::instance()->getPostById(id), kind),
        (QStringList { "News", "news" }));
}

void TestMainWindowEditing::addTerm_blankName_showsHint_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Box>("hint");

    const Box categoryHint = MessageBoxHelper::information(
        QStringLiteral("提示"), QStringLiteral("请先在分类框中输入分类名称"));
    const Box tagHint = MessageBoxHelper::information(
        QStringLiteral("提示"), QStringLiteral("请先在标签框中输入标签名称"));
    QTest::newRow("category, empty") << "category"
                                     << "" << categoryHint;
    QTest::newRow("category, spaces") << "category"
                                      << "   " << categoryHint;
    QTest::newRow("tag, empty") << "tag"
                                << "" << tagHint;
    QTest::newRow("tag, spaces") << "tag"
                                 << "   " << tagHint;
}

void TestMainWindowEditing::addTerm_blankName_showsHint()
{
    QFETCH(QString, kind);
    QFETCH(QString, typed);
    QFETCH(Box, hint);
    // The post starts with "Kept" as both category and tag, to show that a blank add leaves
    // existing entries alone.
    storePost(QStringLiteral("Post"), at(2024, 3, 5), PostStatus::Draft, { "Kept" }, { "Kept" });

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    clickEntry(window, "draftsListWidget", 0);
    const TermWidgets term = termWidgets(window, kind);
    QTest::keyClicks(term.name, typed);

    click(window, term.addButton);

    // Empty and all-space names both count as blank and show only the hint for that kind.
    QCOMPARE(boxes.seen(), QList<Box> { hint });
    QCOMPARE(texts(term.entries), QStringList { "Kept" });
    // Nothing changed, so nothing to save either.
    boxes.clear();
    // Closing without a prompt shows the blank add did not mark the post as changed.
    QVERIFY(window.close());
    QCOMPARE(boxes.seen(), QList<Box>());
}

void TestMainWindowEditing::removeTerm_selected_reachesStoreWithNextSave_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("category") << "category";
    QTest::newRow("tag") << "tag";
}

void TestMainWindowEditing::removeTerm_selected_reachesStoreWithNextSave()
{
    QFETCH(QString, kind);
    const QStringList names { "News", "Travel", "Food" };
    // The same three names are used for both kinds, so the other kind's count can be checked at
    // the end.
    const int id
        = storePost(QStringLiteral("Post"), at(2024, 3, 5), PostStatus::Draft, names, names);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    clickEntry(window, "draftsListWidget", 0);
    const TermWidgets term = termWidgets(window, kind);

    // Nothing selected: nothing removed.
    QVERIFY(!term.entries->currentItem());
    click(window, term.removeButton);
    QCOMPARE(texts(term.entries), names);

    // Row 1 is "Travel".
    term.entries->setCurrentRow(1);
    click(window, term.removeButton);
    QCOMPARE(texts(term.entries), (QStringList { "News", "Food" }));
    // A removal changes only the editor. The store keeps all three names, and no box appears until
    // the next save.
    QCOMPARE(storedTerms(DatabaseManager::instance()->getPostById(id), kind), names);
    QCOMPARE(boxes.seen(), QList<Box>());

    click(window, "saveButton");
    QCOMPARE(boxes.seen(), QList<Box> { savedBox });
    // Sorted because the store's order of terms is not relied on.
    QStringList stored = storedTerms(DatabaseManager::instance()->getPostById(id), kind);
    stored.sort();
    QCOMPARE(stored, (QStringList { "Food", "News" }));

    // Removing the last ones sticks too: the post is stored with none, not with its old ones.
    term.entries->setCurrentRow(0);
    click(window, term.removeButton);
    term.entries->setCurrentRow(0);
    click(window, term.removeButton);
    QCOMPARE(texts(term.entries), QStringList());
    click(window, "saveButton");
    QCOMPARE(boxes.seen(), (QList<Box> { savedBox, savedBox }));
    // An empty list must be stored as none, not skipped as if nothing changed.
    QCOMPARE(storedTerms(DatabaseManager::instance()->getPostById(id), kind), QStringList());
    // The other kind keeps all of its names.
    const QString other
        = kind == QLatin1String("category") ? QStringLiteral("tag") : QStringLiteral("category");
    QCOMPARE(storedTerms(DatabaseManager::instance()->getPostById(id), other).size(), 3);
}

void TestMainWindowEditing::addTerm_withNoCurrentPost_goesIntoTheSavedPost_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("afterCancel");
    QTest::addColumn<bool>("titleFirst");

    for (const char *kind : { "category", "tag" }) {
        // Covers adding with no current post: at start-up with or without a title, and after a New
        // that was cancelled with No.
        QTest::addRow("%s at start-up, title already typed", kind) << kind << false << true;
        QTest::addRow("%s at start-up, title typed later", kind) << kind << false << false;
        QTest::addRow("%s after Cancel, title typed later", kind) << kind << true << false;
    }
}

void TestMainWindowEditing::addTerm_withNoCurrentPost_goesIntoTheSavedPost()
{
    QFETCH(QString, kind);
    QFETCH(bool, afterCancel);
    QFETCH(bool, titleFirst);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (afterCancel) {
        trigger(window, "actionNew");
        boxes.answer(QMessageBox::No);
        click(window, "cancelButton");
        boxes.clear();
    }
    const TermWidgets term = termWidgets(window, kind);
    if (titleFirst)
        QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Titled"));

    QTest::keyClicks(term.name, QStringLiteral("News"));
    // Adding with no current post works on a new post. With a title already typed the post is
    // saved; without one, the save shows titleMissing, but the name stays in the list.
    click(window, term.addButton);
    QCOMPARE(texts(term.entries), QStringList { "News" });

    if (!titleFirst) {
        QCOMPARE(boxes.seen(), QList<Box> { titleMissing });
        QVERIFY(storedPosts().isEmpty());
        // The name waits in the new post; the next name joins it.
        QTest::keyClicks(term.name, QStringLiteral("Travel"));
        click(window, term.addButton);
        QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Titled"));
        click(window, "saveButton");
        // Each untitled add shows titleMissing once. The final save stores both waiting names
        // under the typed title.
        QCOMPARE(boxes.seen(), (QList<Box> { titleMissing, titleMissing, savedBox }));
    } else {
        QCOMPARE(boxes.seen(), QList<Box> { savedBox });
    }

    const QList<Post> posts = storedPosts();
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().getTitle(), QStringLiteral("Titled"));
    const QStringList expected
        = titleFirst ? QStringList { "News" } : QStringList { "News", "Travel" };
    QStringList stored
        = storedTerms(DatabaseManager::instance()->getPostById(posts.first().getId()), kind);
    stored.sort();
    QCOMPARE(stored, expected);
    QCOMPARE(texts(term.entries), expected);
}

void TestMainWindowEditing::comboAndCompleter_filledAtStartUpAndOnNew()
{
    // The names are stored as Travel and then News, so the combo's order must come from sorting by
    // name, not from insertion.
    for (const char *name : { "Travel", "News" }) {
        Category category(-1, QLatin1String(name));
        QVERIFY(DatabaseManager::instance()->saveCategory(firstSite, category));
        Tag tag(-1, QLatin1String(name));
        QVERIFY(DatabaseManager::instance()->saveTag(firstSite, tag));
    }
    // The expected names and ids come from the store's own list, in the order it returns.
    const QList<Category> categories = DatabaseManager::instance()->getAllCategories(firstSite);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *combo = child<QComboBox>(window, "categoryCombo");
    // Returns "no completer" when there is no completer or its model is not a QStringListModel, so
    // the comparison fails visibly.
    const auto completions = [&window] {
        const QCompleter *completer = lineEdit(window, "tagEdit")->completer();
        const auto *model
            = completer ? qobject_cast<QStringListModel *>(completer->model()) : nullptr;
        return model ? model->stringList() : QStringList { "no completer" };
    };

    // Ordered by name, each with its store id; nothing typed into the combo by the filling.
    QCOMPARE(combo->count(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(combo->itemText(i), categories.at(i).getName());
        QCOMPARE(combo->itemData(i), QVariant(categories.at(i).getId()));
    }
    QCOMPARE(combo->itemText(0), QStringLiteral("News"));
    QCOMPARE(combo->currentText(), QString());
    // NoInsert keeps Enter in the combo from adding items; categoryCombo_enter_addsNoEntry checks
    // this in use.
    QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
    QCOMPARE(completions(), (QStringList { "News", "Travel" }));
    QCOMPARE(lineEdit(window, "tagEdit")->completer()->caseSensitivity(), Qt::CaseInsensitive);

    // A name first stored with a post is offered only from the next New on.
    trigger(window, "actionNew");
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Post"));
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("Food"));
    click(window, "addCategoryButton");
    QTest::keyClicks(lineEdit(window, "tagEdit"), QStringLiteral("Food"));
    click(window, "addTagButton");
    // Adding "Food" to the post, with its two saves, leaves the combo and the completer as they
    // were until the next New.
    QCOMPARE(combo->count(), 2);
    QCOMPARE(completions(), (QStringList { "News", "Travel" }));

    trigger(window, "actionNew");
    QCOMPARE(boxes.seen(), (QList<Box> { savedBox, savedBox }));
    QCOMPARE(combo->count(), 3);
    // "Food" sorts before "News" and "Travel", so it becomes item 0.
    QCOMPARE(combo->itemText(0), QStringLiteral("Food"));
    QCOMPARE(completions(), (QStringList { "Food", "News", "Travel" }));
    // Only the window's current completer is left; the replaced ones are gone.
    QCOMPARE(window.findChildren<QCompleter *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

void TestMainWindowEditing::tagCompleter_offersTravelForTr()
{
    // Of these three names, only "Travel" starts with "tr" when case is ignored; "Tech" starts
    // with "te".
    for (const char *name : { "Food", "Travel", "Tech" }) {
        Tag tag(-1, QLatin1String(name));
        QVERIFY(DatabaseManager::instance()->saveTag(firstSite, tag));
    }

    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLineEdit *tagEdit = lineEdit(window, "tagEdit");
    tagEdit->setFocus();

    QTest::keyClicks(tagEdit, QStringLiteral("tr"));

    QCompleter *completer = tagEdit->completer();
    QVERIFY(completer);
    // Exactly one completion, so currentCompletion() is "Travel".
    QCOMPARE(completer->completionCount(), 1);
    QCOMPARE(completer->currentCompletion(), QStringLiteral("Travel"));
    // Waits for the popup, which appears through the event loop.
    QTRY_VERIFY(completer->popup()->isVisible());
    completer->popup()->hide();
}

void TestMainWindowEditing::categoryCombo_enter_addsNoEntry()
{
    Category category(-1, QStringLiteral("News"));
    QVERIFY(DatabaseManager::instance()->saveCategory(firstSite, category));

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *combo = child<QComboBox>(window, "categoryCombo");

    QTest::keyClicks(combo->lineEdit(), QStringLiteral("Fresh"));
    // Return in the combo's line edit must neither add a combo item nor put "Fresh" into the
    // post's categories.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);

    QCOMPARE(combo->count(), 1);
    QCOMPARE(combo->itemText(0), QStringLiteral("News"));
    QCOMPARE(child<QListWidget>(window, "categoriesList")->count(), 0);
    // Return raised no hint and no save.
    QCOMPARE(boxes.seen(), QList<Box>());
}

QUILLMATE_TEST_MAIN(TestMainWindowEditing)
#include "tst_mainwindow_editing.moc"
