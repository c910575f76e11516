/*
 * Drives the editor window through its actions and named child widgets, then checks what the
 * database holds afterwards. Before every test, init empties the store file and clears the stored
 * format setting, so no row carries posts or a format into the next one. Message boxes go through
 * a MessageBoxHelper, which hands out queued answers in the order the boxes appear and records
 * each box it shows. The sync tests queue JSON replies on a TestServer that listens locally and
 * store a connection to it for site 1. They then compare the boxes shown, the editor text and the
 * stored post.
 */
#include "markdown/markdownconverter.h"
#include "messageboxhelper.h"
#include "sitesetup.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"
#include "testserver.h"
#include "ui/contenthighlighter.h"
#include "ui/postpreview.h"
#include "ui/quillmate.h"
#include "windowtesting.h"

#include <QComboBox>
#include <QtTest>
#include <QtWidgets>

using StoreTesting::firstSite;

// The editor's content format box and post settings group: a new post takes the format from
// the settings, a stored one shows its own, the content box is coloured in the format shown,
// the settings reach the store, and a post whose text on the site is not the one sent from here
// asks which to keep when it is opened.
class TestContentFormatWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void newPost_takesTheFormatFromTheSettings_data();
    void newPost_takesTheFormatFromTheSettings();
    void formatBox_sitsAtTheLeftAsNarrowAsItsFormats();
    void openedPost_showsItsFormatAndSettings_andSavesChanges();
    void typedChineseTitle_suggestsAPinyinSlugUntilTheSlugIsEdited();
    void markedPost_opening_asksAndDoesWhatTheAnswerSays_data();
    void markedPost_opening_asksAndDoesWhatTheAnswerSays();
    void preview_showsMarkdownAsTheSiteWillGetIt_data();
    void preview_showsMarkdownAsTheSiteWillGetIt();
    void sync_siteStripsAScript_saysWhatWentAndAsks_data();
    void sync_siteStripsAScript_saysWhatWentAndAsks();
    void sync_settingsShowWhatTheSiteAnswered();
    void newPost_offersStickyWhereTheSiteGrantedIt_data();
    void newPost_offersStickyWhereTheSiteGrantedIt();
};

using namespace WindowTesting;
using Box = MessageBoxHelper::Box;

namespace {

// The store the tests delete lives in the app-data location. QStandardPaths builds that path from
// the organisation and application names, so it only points at the right file once initTestCase
// has set them.
QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

ContentHighlighter::Mode highlighting(const QWidget &window)
{
    const auto *content = child<QPlainTextEdit>(window, "contentEdit");
    // The helper finds the highlighter as a child of the content box's document. When none is
    // attached it reports Html, so a missing highlighter reads the same as one in Html mode.
    const auto *highlighter = content->document()->findChild<ContentHighlighter *>();
    return highlighter ? highlighter->mode() : ContentHighlighter::Mode::Html;
}

QString shownFormat(const QWidget &window)
{
    return child<QComboBox>(window, "contentFormatCombo")->currentText();
}

// Types text into a widget as key presses carrying it, Chinese included.
void type(QWidget *widget, const QString &text)
{
    // Each character is sent as its own click with Key_unknown and the character as the event
    // text. Characters with no key of their own, such as Chinese, therefore arrive as typed input.
    // setText would not do this, because QLineEdit emits textEdited only for user input.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

int storeMarkdownPost(const QString &title, const QString &markdown)
{
    // Built with id -1. The id returned on the last line is the one savePost wrote back into post,
    // and -1 stands for a failed save.
    Post post(-1, title, markdown, QString(), QDateTime(QDate(2024, 3, 5), QTime(9, 30)),
        QStringLiteral("林"), PostStatus::Draft);
    post.setContentFormat(ContentFormat::Markdown);
    post.setRemoteId(33);
    if (!DatabaseManager::instance()->savePost(firstSite, post))
        return -1;
    return post.getId();
}

} // namespace

// QSettings and the app-data path both depend on these names. QtTest runs initTestCase before the
// first init, so the store file and the setting are resolved here.
void TestContentFormatWindow::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
}

void TestContentFormatWindow::init()
{
    // Removing the key lets each row start from "not set". The store is closed before its file is
    // deleted, and initialize then opens a fresh, empty one.
    QSettings().remove(QStringLiteral("editor/contentFormat"));
    DatabaseManager::instance()->close();
    QFile::remove(storeFile());
    QVERIFY(DatabaseManager::instance()->initialize());
}

void TestContentFormatWindow::newPost_takesTheFormatFromTheSettings_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<ContentFormat>("stored");

    // Only the word "markdown" gives Markdown. No setting, "html" and an unknown word like "rst"
    // all fall back to HTML.
    QTest::newRow("not set") << QVariant() << "HTML" << ContentFormat::Html;
    QTest::newRow("markdown") << QVariant("markdown") << "Markdown" << ContentFormat::Markdown;
    QTest::newRow("html") << QVariant("html") << "HTML" << ContentFormat::Html;
    QTest::newRow("unknown word") << QVariant("rst") << "HTML" << ContentFormat::Html;
}

void TestContentFormatWindow::newPost_takesTheFormatFromTheSettings()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, shown);
    QFETCH(ContentFormat, stored);
    // An invalid QVariant marks the "not set" row, which leaves the key absent as init left it.
    if (setting.isValid())
        QSettings().setValue(QStringLiteral("editor/contentFormat"), setting);

    MessageBoxHelper boxes;
    Quillmate window;
    trigger(window, "actionNew");
    QCOMPARE(shownFormat(window), shown);
    // The colouring must follow the format shown as soon as the new post opens, before anything is
    // saved.
    QCOMPARE(highlighting(window),
        stored == ContentFormat::Markdown ? ContentHighlighter::Mode::Markdown
                                          : ContentHighlighter::Mode::Html);

    lineEdit(window, "titleEdit")->setText(QStringLiteral("新文章"));
    child<QPlainTextEdit>(window, "contentEdit")->setPlainText(QStringLiteral("# 标题"));
    trigger(window, "actionSave");
    // Exactly one stored post shows that the save created the post and did not duplicate it.
    const QList<Post> posts = DatabaseManager::instance()->getAllPosts(firstSite, false);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(
        DatabaseManager::instance()->getPostById(posts.first().getId()).getContentFormat(), stored);
}

// The box names a format; stretched over the editor's width it read as a second text field.
void TestContentFormatWindow::formatBox_sitsAtTheLeftAsNarrowAsItsFormats()
{
    Quillmate window;
    window.resize(1200, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto *box = child<QComboBox>(window, "contentFormatCombo");
    const auto *content = child<QPlainTextEdit>(window, "contentEdit");
    // QTRY_COMPARE waits for the layout to settle after showing. The width must equal the box's
    // own size hint, meaning it is not stretched. The next check has its left edge line up with
    // the content box.
    QTRY_COMPARE(box->width(), box->sizeHint().width());
    QCOMPARE(box->mapTo(&window, QPoint()).x(), content->mapTo(&window, QPoint()).x());
}

void TestContentFormatWindow::openedPost_showsItsFormatAndSettings_andSavesChanges()
{
    // The Markdown post carries a slug, closed comments and the quote format. The window must show
    // all three when the post is opened.
    Post post(-1, QStringLiteral("设置"), QStringLiteral("*强调*"), QString(),
        QDateTime(QDate(2024, 3, 5), QTime(9, 30)), QStringLiteral("林"), PostStatus::Draft);
    post.setContentFormat(ContentFormat::Markdown);
    post.setSlug(QStringLiteral("she-zhi"));
    post.setCommentStatus(CommentStatus::Closed);
    post.setPostFormat(PostFormat::Quote);
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, post));
    // The copy is reset to id -1, so savePost stores it as a second row instead of overwriting the
    // first. It differs in title, HTML format and a granted, set sticky flag.
    Post html = post;
    html.setId(-1);
    html.setTitle(QStringLiteral("置顶"));
    html.setContentFormat(ContentFormat::Html);
    html.setSticky(true);
    html.setStickyAllowed(true);
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, html));

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    // The window shows the first post, so its hidden sticky box comes from that post having no
    // sticky grant.
    QVERIFY(openPost(window, post.getId()));
    QCOMPARE(shownFormat(window), QStringLiteral("Markdown"));
    QCOMPARE(highlighting(window), ContentHighlighter::Mode::Markdown);
    QCOMPARE(lineEdit(window, "slugEdit")->text(), QStringLiteral("she-zhi"));
    QCOMPARE(
        child<QComboBox>(window, "commentStatusCombo")->currentText(), QStringLiteral("关闭评论"));
    QCOMPARE(child<QComboBox>(window, "postFormatCombo")->currentText(), QStringLiteral("引语"));
    // The site has not said that this user may make posts sticky.
    QVERIFY(child<QCheckBox>(window, "stickyCheckBox")->isHidden());

    // Changed and saved: the settings and the format reach the store.
    child<QComboBox>(window, "commentStatusCombo")->setCurrentIndex(0);
    // As the asserts below read back, comment index 0 is CommentStatus::Unset and post format
    // index 2 is PostFormat::Aside.
    child<QComboBox>(window, "postFormatCombo")->setCurrentIndex(2);
    lineEdit(window, "postPasswordEdit")->setText(QStringLiteral("芝麻"));
    // Index 0 is HTML. The colouring switches at once, before the save.
    child<QComboBox>(window, "contentFormatCombo")->setCurrentIndex(0);
    QCOMPARE(highlighting(window), ContentHighlighter::Mode::Html);
    trigger(window, "actionSave");
    const Post saved = DatabaseManager::instance()->getPostById(post.getId());
    QCOMPARE(saved.getContentFormat(), ContentFormat::Html);
    QCOMPARE(saved.getCommentStatus(), CommentStatus::Unset);
    QCOMPARE(saved.getPostFormat(), PostFormat::Aside);
    QCOMPARE(saved.getPassword(), std::optional<QString>(QStringLiteral("芝麻")));
    // The sticky box stayed hidden, so the saved post is not sticky.
    QVERIFY(!saved.getSticky());

    // Opening the second post must refill every field. Sticky is shown and checked, and the
    // password from the first post does not carry over.
    QVERIFY(openPost(window, html.getId()));
    QCOMPARE(shownFormat(window), QStringLiteral("HTML"));
    QVERIFY(!child<QCheckBox>(window, "stickyCheckBox")->isHidden());
    QVERIFY(child<QCheckBox>(window, "stickyCheckBox")->isChecked());
    QVERIFY(lineEdit(window, "postPasswordEdit")->text().isEmpty());
}

void TestContentFormatWindow::typedChineseTitle_suggestsAPinyinSlugUntilTheSlugIsEdited()
{
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    trigger(window, "actionNew");
    QLineEdit *title = lineEdit(window, "titleEdit");
    QLineEdit *slug = lineEdit(window, "slugEdit");

    // Typing 中文 suggests "zhong-wen". Typing 标题 after it extends the suggestion to
    // "zhong-wen-biao-ti", so the slug follows the whole title and not just the last keys.
    type(title, QStringLiteral("中文"));
    QCOMPARE(slug->text(), QStringLiteral("zhong-wen"));
    type(title, QStringLiteral("标题"));
    QCOMPARE(slug->text(), QStringLiteral("zhong-wen-biao-ti"));
    // A slug the user wrote stays.
    slug->setText(QStringLiteral("my-post"));
    // After the slug was set by hand, more typing in the title leaves it as it is.
    type(title, QStringLiteral("二"));
    QCOMPARE(slug->text(), QStringLiteral("my-post"));
    // An ASCII title needs no suggestion: the site makes a good slug of it.
    slug->clear();
    title->clear();
    // keyClicks also sends key events. The empty slug is therefore the window's choice for a plain
    // ASCII title, not a title that never counted as typed.
    QTest::keyClicks(title, QStringLiteral("Hello"));
    QCOMPARE(slug->text(), QString());
}

void TestContentFormatWindow::markedPost_opening_asksAndDoesWhatTheAnswerSays_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("shownContent");
    QTest::addColumn<QString>("shownFormat");
    QTest::addColumn<bool>("unsent");

    // Answering No keeps the local Markdown and leaves it as an unsent change. Yes puts the site's
    // HTML in the editor, switches the post to HTML and leaves nothing to send.
    QTest::newRow("keep the Markdown") << QMessageBox::No << "# 标题"
                                       << "Markdown" << true;
    QTest::newRow("take the site's HTML") << QMessageBox::Yes << "<h1>标题</h1>\n<p>站点上加的</p>"
                                          << "HTML" << false;
}

void TestContentFormatWindow::markedPost_opening_asksAndDoesWhatTheAnswerSays()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, shownContent);
    QFETCH(QString, shownFormat);
    QFETCH(bool, unsent);
    const int id = storeMarkdownPost(QStringLiteral("标题"), QStringLiteral("# 标题"));
    Post marked = DatabaseManager::instance()->getPostById(id);
    // The sent hash covers only the heading, while the site's HTML adds a paragraph. The mismatch
    // is what makes the window ask on opening, and the extra paragraph is why the message mentions
    // other changes.
    marked.setSentHtmlHash(MarkdownConverter::htmlHash(QStringLiteral("<h1>标题</h1>\n")));
    marked.setSiteEditedHtml(QStringLiteral("<h1>标题</h1>\n<p>站点上加的</p>"));
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, marked));

    MessageBoxHelper boxes;
    // The single queued answer goes to the first box shown, the question below.
    boxes.answer(answer);
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, id));

    // Exactly one box: a question with this title and text, naming the post by its title.
    QCOMPARE(boxes.seen(),
        QList<Box> { MessageBoxHelper::question(QStringLiteral("站点上的内容已更改"),
            QStringLiteral("文章“标题”在站点上被修改过，站点上的HTML与上次从这里发送的不同。"
                           "羽笺不会把HTML转换回Markdown。\n\n站点上的版本还有其他改动。\n\n"
                           "保留本地的Markdown（下次同步时覆盖站点上的内容），还是改用站点上的"
                           "HTML？改用后这篇文章将按HTML编辑。")) });
    QCOMPARE(child<QPlainTextEdit>(window, "contentEdit")->toPlainText(), shownContent);
    // The :: prefix reaches the helper, because the fetched local shownFormat hides it.
    QCOMPARE(::shownFormat(window), shownFormat);
    const Post stored = DatabaseManager::instance()->getPostById(id);
    QCOMPARE(stored.getContent(), shownContent);
    // Either answer clears the stored site edit. That is why reopening the post below shows no
    // second box.
    QVERIFY(!stored.hasSiteEdit());
    QCOMPARE(DatabaseManager::instance()->hasUnsentChanges(id), unsent);

    // Answered once: opening it again asks nothing.
    QVERIFY(openPost(window, id));
    QCOMPARE(boxes.seen().size(), 1);
}

void TestContentFormatWindow::preview_showsMarkdownAsTheSiteWillGetIt_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    // The preview puts the title first as a heading: "T" becomes <h1>T</h1>. The "nothing" row
    // shows that this heading alone is the whole output for empty Markdown.
    QTest::newRow("heading and paragraphs")
        << "## 小节\n\n第一段\n\n第二段"
        << "<h1>T</h1>\n<h2>小节</h2>\n<p>第一段</p>\n<p>第二段</p>";
    // Code keeps its spaces and blank lines, and its markup is text.
    QTest::newRow("code fence") << "```\nif (a  <b>)\n\n    go();\n```"
                                << "<h1>T</h1>\n<pre><code>if (a  &lt;b&gt;)\n\n    go();"
                                   "</code></pre>";
    QTest::newRow("nothing") << ""
                             << "<h1>T</h1>";
}

void TestContentFormatWindow::preview_showsMarkdownAsTheSiteWillGetIt()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    // The preview is a static function of title, text and format, so it is checked without a
    // window.
    QCOMPARE(PostPreview::html(QStringLiteral("T"), markdown, ContentFormat::Markdown), html);
}

void TestContentFormatWindow::sync_siteStripsAScript_saysWhatWentAndAsks_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("unsent");

    // The site's reply keeps track() but drops the script tags. No keeps the local text with an
    // unsent change; Yes stores the site's version.
    const QString written = QStringLiteral("<p>看</p><script>track()</script><p>完</p>");
    QTest::newRow("keep the local text") << QMessageBox::No << written << true;
    QTest::newRow("take the site's version")
        << QMessageBox::Yes << QStringLiteral("<p>看</p>track()<p>完</p>") << false;
}

void TestContentFormatWindow::sync_siteStripsAScript_saysWhatWentAndAsks()
{
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, content);
    QFETCH(bool, unsent);
    TestServer server;
    QVERIFY(server.listen());
    // Site 1 is pointed at the local server, so the sync below sends its request there.
    QVERIFY(SiteSetup::storeConnection(1, server.baseUrl(), QStringLiteral("author"),
        QStringLiteral("secret"), QStringLiteral("林")));
    // The reply's raw content lacks the script tags, and its id 50 becomes the post's remote id.
    const QJsonObject reply { { "id", 50 }, { "date_gmt", "2024-05-06T07:08:09" },
        { "modified_gmt", "2024-05-06T07:08:09" }, { "title", QJsonObject { { "raw", "脚本" } } },
        { "content", QJsonObject { { "raw", "<p>看</p>track()<p>完</p>" } } },
        { "excerpt", QJsonObject { { "raw", "" } } }, { "status", "publish" },
        { "categories", QJsonArray() }, { "tags", QJsonArray() } };
    // The only response queued is 201 with that JSON. The sync is expected to make exactly one
    // request.
    server.enqueue(TestServer::Response::json(201, QJsonDocument(reply).toJson()));
    Post post(-1, QStringLiteral("脚本"),
        QStringLiteral("<p>看</p><script>track()</script><p>完</p>"), QString(),
        QDateTime(QDate(2024, 3, 5), QTime(9, 30)), QStringLiteral("林"), PostStatus::Published);
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, post));

    MessageBoxHelper boxes;
    // The answers are used in order: Ok for the information box about publishing, then the row's
    // answer for the question about the stripped content.
    boxes.answer(QMessageBox::Ok);
    boxes.answer(answer);
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, post.getId()));
    trigger(window, "actionSync");

    // The sync runs asynchronously, so QTRY_COMPARE waits until both boxes have appeared before
    // comparing them.
    QTRY_COMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen(),
        (QList<Box> { MessageBoxHelper::information(QStringLiteral("发布成功"),
                          QStringLiteral("文章已成功发布到WordPress。\n远程ID: 50")),
            MessageBoxHelper::question(QStringLiteral("站点修改了文章内容"),
                QStringLiteral("站点保存的内容与发送的不同：没有“unfiltered_html”权限的用户发送的"
                               "<script>和<iframe>等内容会被站点删除。\n\n站点上的版本少了这些"
                               "内容：\n  <script>\n  </script>\n\n保留本地的内容（下次同步时覆盖"
                               "站点上的内容），还是改用站点上的版本？")) }));
    // The editor text changes only after the question is answered, hence the retried compare.
    QTRY_COMPARE(child<QPlainTextEdit>(window, "contentEdit")->toPlainText(), content);
    const Post stored = DatabaseManager::instance()->getPostById(post.getId());
    QCOMPARE(stored.getContent(), content);
    QVERIFY(!stored.hasSiteEdit());
    QCOMPARE(stored.getRemoteId(), 50);
    QCOMPARE(DatabaseManager::instance()->hasUnsentChanges(post.getId()), unsent);
}

void TestContentFormatWindow::sync_settingsShowWhatTheSiteAnswered()
{
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
    TestServer server;
    QVERIFY(server.listen());
    QVERIFY(SiteSetup::storeConnection(1, server.baseUrl(), QStringLiteral("author"),
        QStringLiteral("secret"), QStringLiteral("林")));
    // The site made the slug unique, and says the user may make posts sticky.
    const QJsonObject reply { { "id", 51 }, { "title", QJsonObject { { "raw", "关于" } } },
        { "content", QJsonObject { { "raw", "<p>正文</p>" } } }, { "status", "publish" },
        { "slug", "guan-yu-2" }, { "sticky", false }, { "comment_status", "open" },
        { "format", "standard" },
        { "_links", QJsonObject { { "wp:action-sticky", QJsonArray { QJsonObject {} } } } } };
    // The reply differs from the local post in slug, comment status and format. Its
    // wp:action-sticky link is what makes the sticky box appear after the sync.
    server.enqueue(TestServer::Response::json(201, QJsonDocument(reply).toJson()));
    Post post(-1, QStringLiteral("关于"), QStringLiteral("<p>正文</p>"), QString(),
        QDateTime(QDate(2024, 3, 5), QTime(9, 30)), QStringLiteral("林"), PostStatus::Published);
    post.setSlug(QStringLiteral("guan-yu"));
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, post));

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    QVERIFY(openPost(window, post.getId()));
    QVERIFY(child<QCheckBox>(window, "stickyCheckBox")->isHidden());
    trigger(window, "actionSync");
    // Only the publish message appears; the site's changes to the settings bring no question.
    QTRY_COMPARE(boxes.seen().size(), 1);

    // Shown without reopening the post, and no change of the user's.
    QCOMPARE(lineEdit(window, "slugEdit")->text(), QStringLiteral("guan-yu-2"));
    QCOMPARE(
        child<QComboBox>(window, "commentStatusCombo")->currentText(), QStringLiteral("允许评论"));
    QCOMPARE(child<QComboBox>(window, "postFormatCombo")->currentText(), QStringLiteral("标准"));
    QVERIFY(!child<QCheckBox>(window, "stickyCheckBox")->isHidden());
    // The store keeps the slug the site made unique, not the one sent.
    QCOMPARE(DatabaseManager::instance()->getPostById(post.getId()).getSlug(),
        QStringLiteral("guan-yu-2"));
    trigger(window, "actionNew");
    // Starting a new post shows no box. The values taken from the site did not count as unsaved
    // edits of the user's.
    QCOMPARE(boxes.seen().size(), 1);
}

void TestContentFormatWindow::newPost_offersStickyWhereTheSiteGrantedIt_data()
{
    QTest::addColumn<int>("grantedOnSite"); // the site whose post says so; 0: none does
    QTest::addColumn<bool>("offered");
    QTest::newRow("the site granted it") << 1 << true;
    QTest::newRow("another site granted it") << 2 << false;
    QTest::newRow("no site said so") << 0 << false;
}

void TestContentFormatWindow::newPost_offersStickyWhereTheSiteGrantedIt()
{
    QFETCH(int, grantedOnSite);
    QFETCH(bool, offered);
    DatabaseManager *store = DatabaseManager::instance();
    // addSite returns the new site's id, 2, beside site 1.
    QVERIFY(store->addSite(Site()) == 2);
    for (const int site : { 1, 2 }) {
        Post answered(-1, QStringLiteral("站点回复过"), QString(), QString(),
            QDateTime(QDate(2024, 3, 5), QTime(9, 30)), QStringLiteral("林"),
            PostStatus::Published);
        answered.setRemoteId(5);
        // Each site gets one answered post with remote id 5. Only the post on the site equal to
        // grantedOnSite allows sticky, and row 0 matches neither site.
        answered.setStickyAllowed(site == grantedOnSite);
        QVERIFY(store->savePost(site, answered));
    }

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    trigger(window, "actionNew");
    // The checkbox is offered only in row 1, so a grant stored for site 2 does not make it appear
    // for this new post.
    QCOMPARE(!child<QCheckBox>(window, "stickyCheckBox")->isHidden(), offered);
    // A new page has no sticky, wherever it is granted.
    trigger(window, "actionNewPage");
    QVERIFY(child<QCheckBox>(window, "stickyCheckBox")->isHidden());
    // None of these actions may raise a box.
    QVERIFY(boxes.seen().isEmpty());
}

QUILLMATE_TEST_MAIN(TestContentFormatWindow)
#include "tst_contentformat_window.moc"
