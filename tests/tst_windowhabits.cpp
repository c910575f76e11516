// What a user expects of the main window beyond its form: shortcuts, the date as Chinese
// readers write it, a window that keeps its size and split, and a preview that follows the
// editor without ever fetching anything.
#include "logcapture.h"
#include "messageboxhelper.h"
#include "storage/databasemanager.h"
#include "testenv.h"
#include "testserver.h"
#include "ui/postpreview.h"
#include "ui/quillmate.h"
#include "windowtesting.h"

#include <QtTest>
#include <QtWidgets>

using namespace WindowTesting;
using Box = MessageBoxHelper::Box;

namespace {

QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

void showActive(Quillmate &window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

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
    void dateField_showsYearFirstWithoutSeconds_postKeepsItsSeconds();
    void window_keepsSizeSplitAndPreviewForTheNextRun();
    void preview_followsTheEditor();
    void preview_html_data();
    void preview_html();
    void preview_neverFetchesAPicture();
    void preview_showsCodeAsCode();
};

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
    DatabaseManager::instance()->close();
    QFile::remove(storeFile());
    QVERIFY(DatabaseManager::instance()->initialize());
}

void TestWindowHabits::ctrlS_savesThePostBeingWritten()
{
    MessageBoxHelper boxes;
    Quillmate window;
    showActive(window);
    trigger(window, "actionNew");
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Saved by key"));

    QTest::keyClick(lineEdit(window, "titleEdit"), Qt::Key_S, Qt::ControlModifier);

    QCOMPARE(boxes.seen(),
        QList<Box> { MessageBoxHelper::information(
            QStringLiteral("保存成功"), QStringLiteral("文章已成功保存。")) });
    const QList<Post> stored = DatabaseManager::instance()->getAllPosts(false);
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

    QTest::keyClick(child<QListView>(window, "postsListWidget"), Qt::Key_F5);

    QCOMPARE(fetches.size(), 1);
    QVERIFY(!boxes.seen().isEmpty());
    QCOMPARE(boxes.seen().first().title, QStringLiteral("API设置缺失"));
}

void TestWindowHabits::ctrlQ_closesTheWindow()
{
    Quillmate window;
    showActive(window);

    QTest::keyClick(child<QListView>(window, "postsListWidget"), Qt::Key_Q, Qt::ControlModifier);

    QTRY_VERIFY(!window.isVisible());
}

void TestWindowHabits::dateField_showsYearFirstWithoutSeconds_postKeepsItsSeconds()
{
    MessageBoxHelper boxes;
    Quillmate window;
    showActive(window);
    trigger(window, "actionNew");
    QTest::keyClicks(lineEdit(window, "titleEdit"), QStringLiteral("Seconds"));
    const QDateTime when(QDate(2026, 12, 17), QTime(6, 51, 36));
    auto *date = child<QDateTimeEdit>(window, "publishDateEdit");
    date->setDateTime(when);

    QCOMPARE(date->text(), QStringLiteral("2026-12-17 06:51"));

    trigger(window, "actionSave");
    const QList<Post> stored = DatabaseManager::instance()->getAllPosts(false);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().getPublishDate(), when);
    QVERIFY(window.close());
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

    QTest::newRow("plain lines") << "标题"
                                 << "第一行\n第二行"
                                 << "<h1>标题</h1>\n<p>第一行<br />\n第二行</p>";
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
    QTest::newRow("code keeps its blank lines")
        << "T"
        << "text\n<pre class=\"x\"><code>a\n\n  b\n</code></pre>\n\n<PRE>c\n\nd</PRE>\nmore"
        << "<h1>T</h1>\n<p>text</p>\n<pre class=\"x\"><code>a\n\n  b</code></pre>\n"
           "<PRE>c\n\nd</PRE>\n<p>more</p>";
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
    QCOMPARE(view.toPlainText(), QStringLiteral("T\nif (a < b)\n\n    return;\nafter"));
    const QTextBlock code = view.document()->findBlockByNumber(3);
    QCOMPARE(code.text(), QStringLiteral("    return;"));
    // The font the text is drawn in, not only the one asked for.
    QVERIFY(QFontInfo(QTextCursor(code).charFormat().font()).fixedPitch());
    const QTextBlock after = view.document()->lastBlock();
    QVERIFY(!QFontInfo(QTextCursor(after).charFormat().font()).fixedPitch());
}

QUILLMATE_TEST_MAIN(TestWindowHabits)
#include "tst_windowhabits.moc"
