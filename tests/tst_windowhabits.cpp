// What a user expects of the main window beyond its form: shortcuts, the date as Chinese
// readers write it, a window that keeps its size and split, and a preview that follows the
// editor without ever fetching anything.
#include "logcapture.h"
#include "messageboxhelper.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"
#include "testserver.h"
#include "ui/postpreview.h"
#include "ui/quillmate.h"
#include "windowtesting.h"

#include <QtTest>
#include <QtWidgets>

using namespace WindowTesting;
using Box = MessageBoxHelper::Box;
using StoreTesting::firstSite;

namespace {

// Points to the database file under the app data location. initTestCase() sets the organisation
// and application names, and they decide this path.
QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

void showActive(Quillmate &window)
{
    // Keyboard shortcuts only reach a window that is active, so the tests that press keys wait
    // until it is.
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// The pane sizes a splitter was last given, as it records them for restoreState(). sizes()
// reports the laid-out geometry instead, which has also paid for the handle between panes.
QList<int> givenPaneSizes(const QSplitter *splitter)
{
    // Reads the splitter's saved state in the order it is written: a marker, a version, then the
    // list of pane sizes.
    QDataStream stream(splitter->saveState());
    stream.setVersion(QDataStream::Qt_5_0);
    qint32 marker = 0;
    qint32 version = 0;
    QList<int> sizes;
    stream >> marker >> version >> sizes;
    return sizes;
}

// Saves a draft under the first site and returns the id the store gave it, or -1 if the save
// fails. An empty siteStatus is still passed through siteStatusFromWord().
int storeDraft(const QString &title, const QDateTime &date, const QString &siteStatus = {})
{
    Post post(-1, title, QString(), QString(), date, QStringLiteral("安"), PostStatus::Draft);
    post.setSiteStatus(siteStatusFromWord(siteStatus));
    if (!DatabaseManager::instance()->savePost(firstSite, post))
        return -1;
    return post.getId();
}

// Finds the preview widget by its object name inside the window.
PostPreview *preview(const Quillmate &window)
{
    return child<PostPreview>(window, "postPreview");
}

} // namespace

class TestWindowHabits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void ctrlS_savesThePostBeingWritten();
    void f5_startsAFetch();
    void ctrlQ_closesTheWindow();
    void ctrlShiftS_syncsThePost();
    void dateField_showsYearFirstWithoutSeconds_postKeepsItsSeconds();
    void dateField_takesTypedDigits_data();
    void dateField_takesTypedDigits();
    void dateField_hasACalendar();
    void statusBar_countsThePostBeingWritten();
    void emoji_drawnFromAFontThatHasIt_data();
    void emoji_drawnFromAFontThatHasIt();
    void window_keepsSizeSplitAndPreviewForTheNextRun();
    void firstLayout_listsFitTheirLongestEntry_editorTakesTheRest_data();
    void firstLayout_listsFitTheirLongestEntry_editorTakesTheRest();
    void lists_sameTime_newestMadeFirst();
    void preview_followsTheEditor();
    void preview_html_data();
    void preview_html();
    void preview_neverFetchesAPicture();
    void preview_showsCodeAsCode();
};

// Fixing these names keeps QSettings and the app data path the same for every test, so init()
// clears the same state each time.
void TestWindowHabits::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
    // Closing a window must not end the test run.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestWindowHabits::init()
{
    // Each test starts as a first run: no window state kept, an empty store.
    QSettings().remove(QStringLiteral("window"));
    // The store is closed before its file is removed, and then initialize() creates a fresh, empty
    // one.
    DatabaseManager::instance()->close();
    QFile::remove(storeFile());
    QVERIFY(DatabaseManager::instance()->initialize());
}

void TestWindowHabits::ctrlS_savesThePostBeingWritten()
{
    // The helper records message boxes instead of letting them block, so the test can check which
    // ones appeared.
    MessageBoxHelper boxes;
    Quillmate window;
    showActive(window);
    trigger(window, "actionNew");
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Saved by key"));

    // The shortcut is pressed while the title field has focus, which shows it works from inside
    // the form.
    QTest::keyClick(lineEdit(window, "titleEdit"), Qt::Key_S, Qt::ControlModifier);

    QCOMPARE(boxes.seen(),
        QList<Box> { MessageBoxHelper::information(
            QStringLiteral("保存成功"), QStringLiteral("文章已成功保存。")) });
    const QList<Post> stored = DatabaseManager::instance()->getAllPosts(firstSite, false);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().getTitle(), QStringLiteral("Saved by key"));
    QVERIFY(window.close());
}

void TestWindowHabits::f5_startsAFetch()
{
    MessageBoxHelper boxes;
    // No site is set up, so the fetch stops at its first step and offers the settings.
    boxes.handleDialog([](QDialog *dialog) { dialog->reject(); });
    Quillmate window;
    showActive(window);
    QSignalSpy fetches(child<QAction>(window, "actionFetch"), &QAction::triggered);

    // F5 is pressed on the posts list, not on the action, which shows the window-wide shortcut
    // reaches the action.
    QTest::keyClick(child<QListView>(window, "postsListWidget"), Qt::Key_F5);

    QCOMPARE(fetches.size(), 1);
    QVERIFY(!boxes.seen().isEmpty());
    QCOMPARE(boxes.seen().first().title, QStringLiteral("API设置缺失"));
}

void TestWindowHabits::ctrlQ_closesTheWindow()
{
    Quillmate window;
    showActive(window);

    // Closing may finish after the key event returns, so the check is retried until the window is
    // hidden.
    QTest::keyClick(child<QListView>(window, "postsListWidget"), Qt::Key_Q, Qt::ControlModifier);

    QTRY_VERIFY(!window.isVisible());
}

void TestWindowHabits::ctrlShiftS_syncsThePost()
{
    MessageBoxHelper boxes;
    boxes.handleDialog([](QDialog *dialog) { dialog->reject(); });
    Quillmate window;
    showActive(window);
    QSignalSpy syncs(child<QAction>(window, "actionSync"), &QAction::triggered);
    QSignalSpy fetches(child<QAction>(window, "actionFetch"), &QAction::triggered);

    QTest::keyClick(
        lineEdit(window, "titleEdit"), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);

    // Ctrl+Shift+S must trigger only sync, even though it shares the S key with save and the fetch
    // path also opens the settings.
    QCOMPARE(syncs.size(), 1);
    QCOMPARE(fetches.size(), 0);
    QVERIFY(!boxes.seen().isEmpty());
}

void TestWindowHabits::dateField_showsYearFirstWithoutSeconds_postKeepsItsSeconds()
{
    MessageBoxHelper boxes;
    Quillmate window;
    showActive(window);
    trigger(window, "actionNew");
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Seconds"));
    // The time has 36 seconds, so the check below can show that the field hides them while the
    // post keeps them.
    const QDateTime when(QDate(2026, 12, 17), QTime(6, 51, 36));
    auto *date = child<QDateTimeEdit>(window, "publishDateEdit");
    date->setDateTime(when);

    // The field shows year, month and day first, then the hour and minute, and no seconds.
    QCOMPARE(date->text(), QStringLiteral("2026-12-17 06:51"));

    trigger(window, "actionSave");
    const QList<Post> stored = DatabaseManager::instance()->getAllPosts(firstSite, false);
    QCOMPARE(stored.size(), 1);
    // After the save, the stored date still has its 36 seconds, because the field's display format
    // does not change the value.
    QCOMPARE(stored.first().getPublishDate(), when);
    QVERIFY(window.close());
}

void TestWindowHabits::dateField_takesTypedDigits_data()
{
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDateTime>("expected");

    // No text is selected, so the typed year replaces only the year section, and 17 December 06:51
    // keeps everything else.
    QTest::newRow("the year, where the click put the cursor")
        << false << "2025" << QDateTime(QDate(2025, 12, 17), QTime(6, 51));
    QTest::newRow("the whole date over the selected text")
        << true << "2025-03-08 21:05" << QDateTime(QDate(2025, 3, 8), QTime(21, 5));
    QTest::newRow("digits only over the selected text, sections move on by themselves")
        << true << "202503082105" << QDateTime(QDate(2025, 3, 8), QTime(21, 5));
    // Only the date is typed over the selected text, so the time of day, 06:51, stays as it was.
    QTest::newRow("the date alone keeps the time of day")
        << true << "2025-03-08" << QDateTime(QDate(2025, 3, 8), QTime(6, 51));
}

void TestWindowHabits::dateField_takesTypedDigits()
{
    QFETCH(bool, selectAll);
    QFETCH(QString, typed);
    QFETCH(QDateTime, expected);

    MessageBoxHelper boxes;
    Quillmate window;
    showActive(window);
    auto *date = child<QDateTimeEdit>(window, "publishDateEdit");
    date->setDateTime(QDateTime(QDate(2026, 12, 17), QTime(6, 51)));
    // A click at x = 4, halfway down, puts the cursor in the first section of the field, which is
    // the year.
    QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(4, date->height() / 2));
    if (selectAll)
        QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);

    QTest::keyClicks(date, typed);
    // Tab ends the typing so the edit's value is committed before it is read.
    QTest::keyClick(date, Qt::Key_Tab);

    QCOMPARE(date->dateTime(), expected);
    // Typed input must never raise a message box, whatever it looks like.
    QCOMPARE(boxes.seen(), QList<Box>());
}

void TestWindowHabits::dateField_hasACalendar()
{
    Quillmate window;
    showActive(window);
    auto *date = child<QDateTimeEdit>(window, "publishDateEdit");
    QVERIFY(date->calendarPopup());
    date->setDateTime(QDateTime(QDate(2026, 12, 17), QTime(6, 51)));

    date->calendarWidget()->setSelectedDate(QDate(2026, 12, 24));
    // Emitting activated stands in for a user choosing a day in the popup calendar.
    emit date->calendarWidget()->activated(QDate(2026, 12, 24));

    // The day changes, the time of day stays.
    QCOMPARE(date->dateTime(), QDateTime(QDate(2026, 12, 24), QTime(6, 51)));
}

void TestWindowHabits::statusBar_countsThePostBeingWritten()
{
    MessageBoxHelper boxes;
    Post stored(-1, QStringLiteral("长文"), QStringLiteral("<p>Hello world</p>"), QString(),
        QDateTime(QDate(2026, 3, 1), QTime(8, 0)), QStringLiteral("安"), PostStatus::Draft);
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, stored));
    Quillmate window;
    showActive(window);
    auto *count = child<QLabel>(window, "contentCountLabel");
    QVERIFY(count);
    // A post is stored but none is open yet, so both counts start at zero.
    QCOMPARE(count->text(), QStringLiteral("字数：0  字符：0"));

    auto *content = child<QPlainTextEdit>(window, "contentEdit");
    // The text is "你好 world", which is 3 words and 8 characters, the same as the matching
    // TextCount row.
    content->insertPlainText(QStringLiteral("你好"));
    QTest::keyClicks(content, QStringLiteral(" world"));
    QTRY_COMPARE(count->text(), QStringLiteral("字数：3  字符：8"));

    // The next message box raised while opening the stored post gets the answer No.
    boxes.answer(QMessageBox::No);
    QVERIFY(openPost(window, stored.getId()));
    // The stored content "<p>Hello world</p>" counts only its text: 2 words and 11 characters.
    QTRY_COMPARE(count->text(), QStringLiteral("字数：2  字符：11"));
}

void TestWindowHabits::emoji_drawnFromAFontThatHasIt_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("drawnOn"); // the child that draws the text

    // Scroll-area widgets draw their text on a viewport child. A line edit draws itself, so its
    // row names no child.
    QTest::newRow("list entry") << "draftsListWidget"
                                << "qt_scrollarea_viewport";
    QTest::newRow("title field") << "titleEdit"
                                 << "";
    QTest::newRow("content field") << "contentEdit"
                                   << "qt_scrollarea_viewport";
    QTest::newRow("preview") << "postPreview"
                             << "qt_scrollarea_viewport";
}

void TestWindowHabits::emoji_drawnFromAFontThatHasIt()
{
    QFETCH(QString, widget);
    QFETCH(QString, drawnOn);
    // The title and content hold U+1F338 between Han characters, so the emoji has to come from a
    // fallback font.
    const QString text = QString::fromUcs4(U"樱花\U0001F338开了");
    Post post(-1, text, text, QString(), QDateTime(QDate(2026, 3, 1), QTime(8, 0)),
        QStringLiteral("安"), PostStatus::Draft);
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, post));
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openPost(window, post.getId()));
    trigger(window, "actionPreview");
    QWidget *shown = child<QWidget>(window, qPrintable(widget));
    QVERIFY(shown);
    QTRY_VERIFY(shown->isVisible());

    // The font the widget draws with falls back, for the blossom, to one that has it.
    QTextLayout layout(text, shown->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList fonts;
    bool blossomFound = false;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        fonts << run.rawFont().familyName();
        // Glyph index 0 is a font's missing-glyph box, so a run containing it means some character
        // found no font.
        QVERIFY2(!run.glyphIndexes().contains(0), qPrintable(fonts.join(QLatin1Char(','))));
        blossomFound = blossomFound || run.rawFont().supportsCharacter(0x1F338);
    }
    QVERIFY2(blossomFound, qPrintable(fonts.join(QLatin1Char(','))));

    // And the widget draws it in its colours: pink petals, where a missing glyph would be a
    // grey box.
    if (!drawnOn.isEmpty())
        shown = shown->findChild<QWidget *>(drawnOn, Qt::FindDirectChildrenOnly);
    QVERIFY(shown);
    const QImage drawn = shown->grab().toImage();
    // A pixel counts as pink if its saturation is above 80 and its hue is 300 or more, or below
    // 20. hslHue() returns -1 for grey, which the hue >= 0 test leaves out.
    int pink = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor colour = drawn.pixelColor(x, y);
            const int hue = colour.hslHue();
            if (colour.hslSaturation() > 80 && (hue >= 300 || (hue >= 0 && hue < 20)))
                ++pink;
        }
    }
    QVERIFY2(pink > 10, qPrintable(QString::number(pink)));
}

void TestWindowHabits::firstLayout_listsFitTheirLongestEntry_editorTakesTheRest_data()
{
    QTest::addColumn<int>("width");

    QTest::newRow("1024 wide, as the window opens") << 1024;
    QTest::newRow("1280 wide") << 1280;
}

void TestWindowHabits::firstLayout_listsFitTheirLongestEntry_editorTakesTheRest()
{
    QFETCH(int, width);
    // The longest entry a list shows in full: 30 characters of title, the date and a mark.
    const QString title
        = QStringLiteral("春眠不觉晓处处闻啼鸟夜来风雨声花落知多少床前明月光疑是地上霜");
    // The title's length is checked so that the row really holds the 30 characters the layout is
    // sized for.
    QCOMPARE(title.size(), 30);
    QVERIFY(storeDraft(title, QDateTime(QDate(2026, 12, 28), QTime(23, 59)), "pending") > 0);

    Quillmate window;
    window.resize(width, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window system may adjust the size, so the check waits until the asked-for width takes
    // effect.
    QTRY_COMPARE(window.width(), width);
    // Index 1 is the tab that holds the drafts list, which must be visible before its geometry can
    // be measured.
    child<QTabWidget>(window, "sidebarTabs")->setCurrentIndex(1);
    auto *drafts = child<QListView>(window, "draftsListWidget");
    QCOMPARE(texts(drafts), QStringList { title + QStringLiteral(" (2026-12-28 · 待审)") });

    QTRY_VERIFY(drafts->isVisible());
    const QRect shown = drafts->visualRect(entry(drafts, 0));
    // The entry's right edge must fall inside the viewport, so the longest title, date and mark
    // are shown without clipping.
    QVERIFY2(shown.right() < drafts->viewport()->width(),
        qPrintable(QStringLiteral("entry %1 wide, list %2")
                       .arg(shown.width())
                       .arg(drafts->viewport()->width())));
    QVERIFY(!drafts->horizontalScrollBar()->isVisible());
    // The editor has the rest; the hidden third pane is the emptied form container.
    const auto *splitter = child<QSplitter>(window, "mainSplitter");
    // The saved sizes leave out the handle. That is why the two visible panes together add up to
    // the full window width.
    const QList<int> given = givenPaneSizes(splitter);
    QCOMPARE(given.size(), 3);
    QCOMPARE(given.at(0) + given.at(1), width);
    QCOMPARE(given.at(2), 0);
}

void TestWindowHabits::lists_sameTime_newestMadeFirst()
{
    const QDateTime sameMinute(QDate(2026, 3, 1), QTime(8, 0));
    QList<int> made;
    // Four drafts share the same minute, and one more is a minute earlier, to show how ties are
    // ordered.
    for (const char *title : { "一", "二", "三", "四" })
        made << storeDraft(QString::fromUtf8(title), sameMinute);
    made << storeDraft(QStringLiteral("早一分钟"), sameMinute.addSecs(-60));

    Quillmate window;
    window.show();
    auto *drafts = child<QListView>(window, "draftsListWidget");

    QList<QVariant> listed;
    for (int row = 0; row < entryCount(drafts); ++row)
        listed << entryId(drafts, row);
    // The same-minute drafts come newest-made first, in reverse order of their ids, and the
    // earlier one comes last.
    QCOMPARE(listed, (QList<QVariant> { made[3], made[2], made[1], made[0], made[4] }));
}

void TestWindowHabits::window_keepsSizeSplitAndPreviewForTheNextRun()
{
    {
        Quillmate first;
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        first.resize(900, 620);
        QTRY_COMPARE(first.size(), QSize(900, 620));
        auto *splitter = child<QSplitter>(first, "mainSplitter");
        // The left pane is 330, the middle pane gets the rest less the handle, and the third pane
        // is 0, so it stays hidden.
        splitter->setSizes({ 330, splitter->width() - 330 - splitter->handleWidth(), 0 });
        QTRY_COMPARE(splitter->sizes().at(0), 330);
        trigger(first, "actionPreview");
        QTRY_VERIFY(child<QDockWidget>(first, "previewDock")->isVisible());
        QVERIFY(first.close());
    }

    Quillmate second;
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    QTRY_COMPARE(second.size(), QSize(900, 620));
    QVERIFY(child<QDockWidget>(second, "previewDock")->isVisible());
    QVERIFY(child<QAction>(second, "actionPreview")->isChecked());
    const auto *splitter = child<QSplitter>(second, "mainSplitter");
    // The second window restores the 330-pixel first pane, its size and its preview from what the
    // first window saved.
    QTRY_COMPARE(splitter->sizes().at(0), 330);
    // The emptied form container stays out of sight.
    QCOMPARE(splitter->count(), 3);
    QVERIFY(splitter->widget(2)->isHidden());
}

void TestWindowHabits::preview_followsTheEditor()
{
    Quillmate window;
    showActive(window);
    trigger(window, "actionNew");
    // Hidden at first, the preview is filled when it is shown.
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Spring"));
    QVERIFY(!child<QDockWidget>(window, "previewDock")->isVisible());
    trigger(window, "actionPreview");
    QTRY_VERIFY(child<QDockWidget>(window, "previewDock")->isVisible());
    QCOMPARE(preview(window)->toPlainText(), QStringLiteral("Spring"));

    // The unclosed <b> is taken as markup, not text, so the preview shows only "in bloom".
    QTest::keyClicks(child<QPlainTextEdit>(window, "contentEdit"), QStringLiteral("in <b>bloom"));
    QTRY_COMPARE(preview(window)->toPlainText(), QStringLiteral("Spring\nin bloom"));
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral(" came"));
    QTRY_COMPARE(preview(window)->toPlainText(), QStringLiteral("Spring came\nin bloom"));
}

void TestWindowHabits::preview_html_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("html");

    // A single newline inside a paragraph becomes a <br />, and the title becomes an <h1>.
    QTest::newRow("plain lines") << "标题"
                                 << "第一行\n第二行"
                                 << "<h1>标题</h1>\n<p>第一行<br />\n第二行</p>";
    // Blank lines, whether they hold only spaces or use Windows line ends, separate paragraphs.
    QTest::newRow("blank line between paragraphs, Windows line ends")
        << "T"
        << "one\r\n\r\ntwo\n  \nthree"
        << "<h1>T</h1>\n<p>one</p>\n<p>two</p>\n<p>three</p>";
    QTest::newRow("markup blocks stay as written")
        << "T"
        << "<h2>Part</h2>\n\n<ul><li>a</li></ul>\n\nwords <b>bold</b>"
        << "<h1>T</h1>\n<h2>Part</h2>\n<ul><li>a</li></ul>\n<p>words <b>bold</b></p>";
    QTest::newRow("block editor content as it is")
        << "T"
        << "<!-- wp:paragraph -->\n<p>x</p>\n<!-- /wp:paragraph -->\n\ny"
        << "<h1>T</h1>\n<!-- wp:paragraph -->\n<p>x</p>\n<!-- /wp:paragraph -->\n\ny";
    // Blank lines inside pre blocks are kept. The newline just before </code> is dropped, and the
    // uppercase PRE tag is matched too.
    QTest::newRow("code keeps its blank lines")
        << "T"
        << "text\n<pre class=\"x\"><code>a\n\n  b\n</code></pre>\n\n<PRE>c\n\nd</PRE>\nmore"
        << "<h1>T</h1>\n<p>text</p>\n<pre class=\"x\"><code>a\n\n  b</code></pre>\n"
           "<PRE>c\n\nd</PRE>\n<p>more</p>";
    // A title that is only spaces gets the grey placeholder, and empty content adds nothing after
    // it.
    QTest::newRow("no title, no content") << "  "
                                          << ""
                                          << "<h1 style=\"color: gray;\">（无标题）</h1>";
}

void TestWindowHabits::preview_html()
{
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QString, html);

    QCOMPARE(PostPreview::html(title, content), html);
}

void TestWindowHabits::preview_neverFetchesAPicture()
{
    TestServer server;
    QVERIFY(server.listen());
    const QString picture = server.baseUrl() + QStringLiteral("/wp-content/uploads/cat.png");
    // The captured log shows whether the preview turned down loading the picture.
    LogCapture log;
    PostPreview view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    view.showPost(QStringLiteral("图"),
        QStringLiteral("<img src=\"%1\" width=\"20\" height=\"20\">\n\n<a href=\"%2\">链接</a>")
            .arg(picture, server.baseUrl()));
    // Painting lays the document out, which is when a picture would be asked for.
    view.grab();

    QVERIFY2(log.contains(QStringLiteral("预览不加载资源： \"%1\"").arg(picture)),
        qPrintable(log.lines().join(QLatin1Char('\n'))));
    // Anything sent before this request would have reached the server first.
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(server.baseUrl() + "/probe")));
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait());
    reply->deleteLater();
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.requests().first().path, QStringLiteral("/probe"));
}

// Code made from a Markdown fence reads as code: a fixed-pitch font, its spaces and blank lines
// kept, its '<' a character.
void TestWindowHabits::preview_showsCodeAsCode()
{
    PostPreview view;
    view.showPost(QStringLiteral("T"),
        QStringLiteral("<pre><code class=\"language-cpp\">if (a &lt; b)\n\n    return;\n"
                       "</code></pre>\n\nafter"));
    // The &lt; entity becomes "<", the blank line inside the code is kept, and "after" follows as
    // its own paragraph.
    QCOMPARE(view.toPlainText(), QStringLiteral("T\nif (a < b)\n\n    return;\nafter"));
    // The blocks are numbered 0 "T", 1 "if (a < b)", 2 the blank line, and 3 "    return;", so
    // block 3 must keep its four leading spaces.
    const QTextBlock code = view.document()->findBlockByNumber(3);
    QCOMPARE(code.text(), QStringLiteral("    return;"));
    // The font the text is drawn in, not only the one asked for.
    QVERIFY(QFontInfo(QTextCursor(code).charFormat().font()).fixedPitch());
    const QTextBlock after = view.document()->lastBlock();
    // The paragraph after the code goes back to a proportional font.
    QVERIFY(!QFontInfo(QTextCursor(after).charFormat().font()).fixedPitch());
}

QUILLMATE_TEST_MAIN(TestWindowHabits)
#include "tst_windowhabits.moc"
