/*
 * Drives ContentImages through a bare editor built by Editor or through the full main window,
 * covering pasted, dropped and dialog-chosen pictures. After each action it checks three things:
 * the text box, the image store reached through DatabaseManager::instance()->images(), and the
 * boxes MessageBoxHelper recorded. init() gives every test a fresh data home and an open store,
 * and cleanup() closes the store before that home goes, so nothing carries from one test to the
 * next. The size-limit setting is cleared in init(), so only rows that set maxMegabytes run under
 * a limit. Pasted bitmaps are encoded in the background, so tests wait for the idle or inserted
 * signal before looking.
 */
#include "messageboxhelper.h"
#include "storage/databasemanager.h"
#include "storage/postimages.h"
#include "storetesting.h"
#include "testenv.h"
#include "ui/contentimages.h"
#include "ui/postpreview.h"
#include "ui/quillmate.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

using StoreTesting::firstSite;

// Pictures into the post's text: a pasted screenshot, dropped files and files chosen with
// 插入图片..., each kept in the store and named at the cursor; what is refused, and why; and
// the preview, which shows the post's own pictures from the store.
class TestContentImages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void paste_screenshot_isKeptAsPngAndNamedAtTheCursor();
    void paste_text_isLeftToTheTextBox_data();
    void paste_text_isLeftToTheTextBox();
    void paste_hugeBitmap_isEncodedOffTheGuiThread();
    void drop_files_data();
    void drop_files();
    void insertAction_choosesFilesWithTheDialog();
    void editorMovedOn_pictureIsKeptButNotInserted();
    void preview_showsThePostsOwnPicturesOnly();
    void window_pastedPictureSurvivesSaveAndRestartWithoutSite();
    void featured_fromFile_data();
    void featured_fromFile();
    void featured_fromThePostsPictures_data();
    void featured_fromThePostsPictures();

private:
    // Recreated in init() and reset in cleanup(), so each test function runs against its own empty
    // data directory and store file.
    std::unique_ptr<TestEnv::FreshDataHome> dataHome;
    // One temporary directory for the whole case, holding the files that drops and file dialogs
    // point at. Rows that reuse a name overwrite or remove the earlier file first.
    QTemporaryDir dir;
};

namespace {

// Solid colour in RGB32, so a decoded copy converted back to RGB32 compares equal pixel for pixel,
// as the paste tests do with the stored bytes.
QImage picture(int width, int height, const QColor &color = QColor(200, 60, 20))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Encodes into memory rather than to disk, so the returned bytes are exactly what a file of that
// picture holds. Their SHA-256 is then the key the tests expect the store to file them under.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Lower-case hex of the SHA-256, 64 characters, the form in which the tests look images up in the
// store and build references.
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The exact tag an insertion is expected to write. Both values go in through one arg() call, so a
// % sign in the alt text is not taken as another placeholder. Callers pass the alt text already
// HTML-escaped where the name needs it.
QString imgTag(const QString &sha256, const QString &alt)
{
    return QStringLiteral("<img src=\"quillmate-image:%1\" alt=\"%2\">").arg(sha256, alt);
}

// An editor in a window, as the window has it.
struct Editor
{
    // Declared before edit and images, which are built from it; members are initialised in
    // declaration order, so this order is needed.
    QWidget window;
    QPlainTextEdit *edit = new QPlainTextEdit(&window);
    // Read through a lambda each time images asks for it. A test that changes it while a paste is
    // still encoding makes the finished picture belong to an editor that has moved on, so the
    // picture is stored but not inserted.
    quint64 serial = 1;
    // The site the window shows: the store's first.
    int site = 1;
    // Both lambdas capture this, so they read serial and site as they are when called, not as they
    // were at construction.
    ContentImages images { &window, edit, [this] { return serial; }, [this] { return site; } };

    // A negative cursor puts the text cursor at the end; Editor("前面后面", 2) puts it between the
    // second and third characters.
    explicit Editor(const QString &text = QString(), int cursor = -1)
    {
        edit->setPlainText(text);
        QTextCursor at = edit->textCursor();
        at.setPosition(cursor < 0 ? int(text.size()) : cursor);
        edit->setTextCursor(at);
    }
    // Returns at once when nothing is running. Otherwise QSignalSpy::wait() runs the event loop,
    // which is what lets the background result arrive, for up to 30 seconds; false means the wait
    // timed out.
    bool waitIdle()
    {
        if (!images.isBusy())
            return true;
        QSignalSpy idle(&images, &ContentImages::idle);
        return idle.wait(30000);
    }
};

// How a dialog that is not a message box shows up among the boxes: its title only.
MessageBoxHelper::Box dialogBox(const QString &title)
{
    MessageBoxHelper::Box box;
    box.title = title;
    return box;
}

// A window with a new post stored under the title, in its editor.
bool startStoredPost(Quillmate &window, const QString &content = QString())
{
    // Returns false unless Save produced exactly one box with the expected title, so a caller's
    // QVERIFY stops before clicking on a post that was never stored.
    window.findChild<QAction *>(QStringLiteral("actionNew"))->trigger();
    window.findChild<QLineEdit *>(QStringLiteral("titleEdit"))->setText(QStringLiteral("配图文章"));
    window.findChild<QPlainTextEdit *>(QStringLiteral("contentEdit"))->setPlainText(content);
    // Created after the fields are filled, so only what Save shows is counted.
    MessageBoxHelper boxes;
    window.findChild<QAction *>(QStringLiteral("actionSave"))->trigger();
    return boxes.seen().size() == 1
        && boxes.seen().constFirst().title == QStringLiteral("保存成功");
}

Post storedPost()
{
    // Gives a default Post when the site does not hold exactly one post, so a test that compares
    // its fields fails instead of reading some other row.
    const QList<Post> posts = DatabaseManager::instance()->getAllPosts(firstSite, false);
    return posts.size() == 1 ? posts.constFirst() : Post();
}

// Sends a drag-enter and then the drop at the same point, in the order a real drag delivers them.
// Both go straight to the target with sendEvent, so the drop is handled before this returns. The
// caller keeps ownership of data.
void drop(QWidget *target, QMimeData *data)
{
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
}

} // namespace

// The organisation and application names decide where QSettings and the store's data directory
// live, so they are set before any test opens either.
void TestContentImages::initTestCase()
{
    QVERIFY(dir.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
}

void TestContentImages::init()
{
    // A fresh data home and a newly initialised store for each test. The size-limit key is removed
    // next, so a limit written by an earlier row does not leak into later ones.
    dataHome = std::make_unique<TestEnv::FreshDataHome>();
    QVERIFY(dataHome->isValid());
    QVERIFY(DatabaseManager::instance()->initialize());
    QSettings().remove(QLatin1String(ContentImages::maxMegabytesKey));
}

void TestContentImages::cleanup()
{
    // The store is closed before the data home is reset, since its file lives inside that
    // directory.
    DatabaseManager::instance()->close();
    dataHome.reset();
}

void TestContentImages::paste_screenshot_isKeptAsPngAndNamedAtTheCursor()
{
    // The cursor sits after the second character, so the tag must land between the two words.
    Editor editor(QStringLiteral("前面后面"), 2);
    const QImage screenshot = picture(40, 30);
    QGuiApplication::clipboard()->setImage(screenshot);
    QSignalSpy inserted(&editor.images, &ContentImages::inserted);

    // Ctrl+V on the editor, as a user pastes; the clipboard holds only an image here.
    QTest::keyClick(editor.edit, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(editor.waitIdle());

    QCOMPARE(inserted.size(), 1);
    // The first argument of inserted is the hash the picture is stored under.
    const QString hash = inserted.constFirst().at(0).toString();
    const std::optional<PostImages::Image> kept
        = DatabaseManager::instance()->images()->image(hash);
    QVERIFY(kept);
    QCOMPARE(kept->mimeType, QStringLiteral("image/png"));
    // Stored as PNG and decoding back to the same pixels. The copy is converted to RGB32 because
    // the decoder may choose another format.
    QCOMPARE(QImage::fromData(kept->bytes).convertToFormat(QImage::Format_RGB32), screenshot);
    // The generated name is a fixed prefix, eight digits, a dash, six digits and .png; the actual
    // name is printed when it does not match.
    QVERIFY2(QRegularExpression(QStringLiteral("^截图-\\d{8}-\\d{6}\\.png$"))
                 .match(kept->fileName)
                 .hasMatch(),
        qPrintable(kept->fileName));
    // The tag sits exactly at the cursor, with the generated file name as alt text, and replaces
    // nothing.
    QCOMPARE(editor.edit->toPlainText(),
        QStringLiteral("前面") + imgTag(hash, kept->fileName) + QStringLiteral("后面"));
    // Typing goes on after the picture.
    QTest::keyClicks(editor.edit, QStringLiteral("x"));
    QCOMPARE(editor.edit->toPlainText(),
        QStringLiteral("前面") + imgTag(hash, kept->fileName) + QStringLiteral("x后面"));
}

void TestContentImages::paste_text_isLeftToTheTextBox_data()
{
    QTest::addColumn<bool>("withBitmap");
    QTest::newRow("text alone") << false;
    // As an office program copies a selection: its text, and a picture of it.
    QTest::newRow("text with a rendering of it") << true;
}

void TestContentImages::paste_text_isLeftToTheTextBox()
{
    // With text on the clipboard, the paste is left to QPlainTextEdit even when an image comes
    // along with it.
    QFETCH(bool, withBitmap);

    Editor editor(QStringLiteral("ab"));
    // setMimeData() hands ownership of this object to the clipboard, so it is not deleted here.
    auto *data = new QMimeData;
    data->setText(QStringLiteral("粘贴的文字"));
    if (withBitmap)
        data->setImageData(picture(20, 10));
    QGuiApplication::clipboard()->setMimeData(data);
    QTest::keyClick(editor.edit, Qt::Key_V, Qt::ControlModifier);
    // Not busy straight after the key press, so no encoding was started.
    QVERIFY(!editor.images.isBusy());
    QCOMPARE(editor.edit->toPlainText(), QStringLiteral("ab粘贴的文字"));
}

void TestContentImages::paste_hugeBitmap_isEncodedOffTheGuiThread()
{
    // 50 MB of pixels, which take a while to encode.
    QImage huge = picture(5000, 2600);
    // 5000 × 2600 pixels at 4 bytes each is 52,000,000 bytes. x equals y here since y stays below
    // the width, so every seventh pixel down the diagonal gets its own red and the picture is not
    // a single colour.
    for (int y = 0; y < huge.height(); y += 7)
        huge.setPixel(y % huge.width(), y, qRgb(y % 256, 0, 0));
    Editor editor(QStringLiteral("正文"));
    QGuiApplication::clipboard()->setImage(huge);

    QTest::keyClick(editor.edit, Qt::Key_V, Qt::ControlModifier);
    // Back from the key at once: the picture is still being encoded and the text box takes input.
    QVERIFY(editor.images.isBusy());
    // Typed while the encoding runs, and shown in the text at once.
    QTest::keyClicks(editor.edit, QStringLiteral("!"));
    QCOMPARE(editor.edit->toPlainText(), QStringLiteral("正文!"));
    // Once idle, the tag follows the typed "!", not the position where Ctrl+V was pressed.
    QVERIFY(editor.waitIdle());
    QVERIFY(
        editor.edit->toPlainText().startsWith(QStringLiteral("正文!<img src=\"quillmate-image:")));
}

void TestContentImages::drop_files_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("maxMegabytes"); // empty: the default
    QTest::addColumn<QString>("refusal"); // empty: inserted

    // One JPEG used twice: once as itself, once padded with zeros past the limit.
    const QByteArray jpeg = encoded(picture(30, 20), "JPEG");
    QTest::newRow("JPEG photo, kept byte for byte")
        << QStringLiteral("照片.jpg") << jpeg << QString() << QString();
    // The quote and angle brackets must reach the alt text escaped.
    QTest::newRow("PNG with quotes in its name")
        << QStringLiteral("a\"b<c>.png") << encoded(picture(3, 3), "PNG") << QString() << QString();
    // The extension says PNG, but the content decides, so this file is refused.
    QTest::newRow("text file named .png")
        << QStringLiteral("notes.png") << QByteArray("not a picture") << QString()
        << QStringLiteral("文件内容不是可以识别的图片。");
    // 2 MiB of zeros plus the small JPEG against a limit of 1. The message gives both sizes to one
    // decimal: 2.0MB against 1.0MB.
    QTest::newRow("over the size the settings allow")
        << QStringLiteral("big.jpg") << jpeg + QByteArray(2 * 1024 * 1024, '\0')
        << QStringLiteral("1") << QStringLiteral("图片大小为2.0MB，超过了设置允许的1.0MB。");
}

void TestContentImages::drop_files()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, maxMegabytes);
    QFETCH(QString, refusal);

    // The limit is stored as text in megabytes; without it the default applies.
    if (!maxMegabytes.isEmpty())
        QSettings().setValue(QLatin1String(ContentImages::maxMegabytesKey), maxMegabytes);
    const QString path = dir.filePath(fileName);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    Editor editor(QStringLiteral("x"));
    MessageBoxHelper boxes;
    auto *data = new QMimeData;
    // The drop carries only a local file URL, as a file manager's drag does.
    data->setUrls({ QUrl::fromLocalFile(path) });

    // Dropped on the viewport, which is the widget that receives drag events in a QPlainTextEdit.
    drop(editor.edit->viewport(), data);
    QVERIFY(editor.waitIdle());
    // The drop events do not take ownership of the mime data, so it is deleted here, after the
    // work it started has finished.
    delete data;

    if (refusal.isEmpty()) {
        QCOMPARE(boxes.seen(), QList<MessageBoxHelper::Box>());
        // The tag comes before "x" although the cursor was after it: a drop inserts where it
        // lands, and the point (5, 5) is at the start of the text. The alt text is the file name
        // HTML-escaped.
        QCOMPARE(editor.edit->toPlainText(),
            imgTag(sha256Of(bytes), fileName.toHtmlEscaped()) + QStringLiteral("x"));
        // The stored bytes are the file's bytes unchanged, looked up by their own hash, so no
        // re-encoding happened.
        QCOMPARE(DatabaseManager::instance()->images()->image(sha256Of(bytes))->bytes, bytes);
    } else {
        // Exactly one warning box, whose text is the file name, a newline, then the reason.
        QCOMPARE(boxes.seen(),
            QList<MessageBoxHelper::Box> { MessageBoxHelper::warning(
                QStringLiteral("无法插入图片"), fileName + QLatin1Char('\n') + refusal) });
        QCOMPARE(editor.edit->toPlainText(), QStringLiteral("x"));
        // A refused file leaves nothing in the store.
        QVERIFY(!DatabaseManager::instance()->images()->contains(sha256Of(bytes)));
    }
}

void TestContentImages::insertAction_choosesFilesWithTheDialog()
{
    const QByteArray png = encoded(picture(8, 8), "PNG");
    const QString path = dir.filePath(QStringLiteral("风景 1.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    Editor editor;
    MessageBoxHelper boxes;
    // Queued before the action, so the file dialog it opens is answered with this path.
    boxes.chooseFile(path);

    QCOMPARE(editor.images.insertAction()->text(), QStringLiteral("插入图片..."));
    editor.images.insertAction()->trigger();
    QVERIFY(editor.waitIdle());

    // Zero unused files shows the dialog took the queued path.
    QCOMPARE(boxes.unusedFiles(), 0);
    // The alt text keeps the space in the file name.
    QCOMPARE(editor.edit->toPlainText(), imgTag(sha256Of(png), QStringLiteral("风景 1.png")));
}

void TestContentImages::editorMovedOn_pictureIsKeptButNotInserted()
{
    Editor editor(QStringLiteral("第一篇"));
    QGuiApplication::clipboard()->setImage(picture(10, 10));
    QTest::keyClick(editor.edit, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(editor.images.isBusy());
    // The serial changes while the picture is still encoding, as when the window switches to
    // another post, and the text is replaced.
    editor.serial = 2;
    editor.edit->setPlainText(QStringLiteral("第二篇"));

    QVERIFY(editor.waitIdle());
    // The finished picture was not inserted into the second text.
    QCOMPARE(editor.edit->toPlainText(), QStringLiteral("第二篇"));
    const QByteArray png = encoded(picture(10, 10), "PNG");
    // It is still stored. The hash is of the same 10×10 picture encoded here as PNG, so the stored
    // bytes must equal this encoding.
    QVERIFY(DatabaseManager::instance()->images()->contains(sha256Of(png)));
}

void TestContentImages::preview_showsThePostsOwnPicturesOnly()
{
    DatabaseManager *store = DatabaseManager::instance();
    const QImage wide = picture(3000, 100, Qt::blue);
    // A 3000×100 blue picture stored directly, without going through an editor.
    const PostImages::Added added
        = store->images()->add(encoded(wide, "PNG"), QStringLiteral("w.png"));
    QVERIFY(added.ok());
    const QString siteUrl = QStringLiteral("https://blog.example/wp-content/uploads/w-scaled.png");
    Editor editor;
    // Records the picture as uploaded to the editor's site under siteUrl, so previewImage can map
    // that URL back to the stored bytes.
    QVERIFY(store->images()->recordUpload(editor.site, added.sha256, { 5, siteUrl }));

    const QImage local = editor.images.previewImage(QUrl(PostImages::reference(added.sha256)));
    // Scaled down to 1200 wide by default: 3000×100 becomes 1200×40.
    QCOMPARE(local.width(), 1200);
    QCOMPARE(local.pixelColor(0, 0), QColor(Qt::blue));
    // The site URL gives the same picture as the local reference.
    QCOMPARE(editor.images.previewImage(QUrl(siteUrl)).size(), local.size());
    // As wide as the preview at most: a narrow one gets a smaller copy, the same picture.
    const QImage narrow
        = editor.images.previewImage(QUrl(PostImages::reference(added.sha256)), 300);
    // At a width of 300 the height follows the ratio: 100 × 300 / 3000 = 10.
    QCOMPARE(narrow.size(), QSize(300, 10));
    // Asking for the narrow copy did not change what the default width returns.
    QCOMPARE(editor.images.previewImage(QUrl(PostImages::reference(added.sha256))).width(), 1200);
    // A URL the store has no record of gives a null image, as does a reference to a hash the store
    // does not hold.
    QVERIFY(editor.images.previewImage(QUrl(QStringLiteral("https://blog.example/other.png")))
                .isNull());
    QVERIFY(editor.images.previewImage(QUrl(PostImages::reference(QString(64, QLatin1Char('0')))))
                .isNull());

    // The preview asks for it as QTextBrowser does for an <img>.
    PostPreview preview;
    // The source is the editor's previewImage, so the preview's document gets its pictures the
    // same way as the calls above.
    preview.setImageSource(
        [&editor](const QUrl &name) { return editor.images.previewImage(name); });
    preview.showPost(QStringLiteral("t"), imgTag(added.sha256, QStringLiteral("w.png")));
    // The image the document holds for the reference after showPost(), read back as the browser
    // would draw it.
    const QVariant shown = preview.document()->resource(
        QTextDocument::ImageResource, QUrl(PostImages::reference(added.sha256)));
    QCOMPARE(shown.value<QImage>().width(), 1200);
}

void TestContentImages::window_pastedPictureSurvivesSaveAndRestartWithoutSite()
{
    const QImage screenshot = picture(12, 12, Qt::green);
    QString content;
    {
        // Scoped so the window is destroyed, and the store closed with it, before the checks
        // below.
        Quillmate window;
        window.show();
        auto *edit = window.findChild<QPlainTextEdit *>(QStringLiteral("contentEdit"));
        auto *images = window.findChild<ContentImages *>();
        QVERIFY(edit && images);
        window.findChild<QAction *>(QStringLiteral("actionNew"))->trigger();
        window.findChild<QLineEdit *>(QStringLiteral("titleEdit"))->setText(QStringLiteral("离线"));
        QGuiApplication::clipboard()->setImage(screenshot);
        QSignalSpy inserted(images, &ContentImages::inserted);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        // Waits for the tag itself, not only for the encoding, since the content is read straight
        // after.
        QVERIFY(inserted.wait());
        content = edit->toPlainText();
        MessageBoxHelper boxes;
        window.findChild<QAction *>(QStringLiteral("actionSave"))->trigger();
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().constFirst().title, QStringLiteral("保存成功"));
    }
    // Closing the window closed the store, as leaving the program does.
    QVERIFY(DatabaseManager::instance()->initialize());
    const QList<Post> posts = DatabaseManager::instance()->getAllPosts(firstSite, false);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.constFirst().getContent(), content);
    // The hash is taken from the saved content, so the check goes from the text to the store, as a
    // reader of the post would.
    const QStringList hashes = PostImages::referencedIn(content);
    QCOMPARE(hashes.size(), 1);
    const auto kept = DatabaseManager::instance()->images()->image(hashes.constFirst());
    QVERIFY(kept);
    QCOMPARE(QImage::fromData(kept->bytes).convertToFormat(QImage::Format_RGB32), screenshot);
}

void TestContentImages::featured_fromFile_data()
{
    QTest::addColumn<QString>("fileName"); // empty: the dialog is cancelled
    QTest::addColumn<QByteArray>("bytes"); // empty: the file is not there
    QTest::addColumn<QString>("maxMegabytes");
    QTest::addColumn<QList<MessageBoxHelper::Box>>("after");

    const QByteArray png = encoded(picture(6, 6), "PNG");
    // Empty path: the dialog is answered as cancelled and nothing else is shown.
    QTest::newRow("dialog cancelled")
        << QString() << QByteArray() << QString() << QList<MessageBoxHelper::Box>();
    // A path but no bytes, so the file is removed and never written.
    QTest::newRow("file gone")
        << QStringLiteral("gone.png") << QByteArray() << QString()
        << QList<MessageBoxHelper::Box> { MessageBoxHelper::warning(QStringLiteral("文件错误"),
               QStringLiteral("无法读取所选图片文件，请确认文件存在且有权限访问。")) };
    // Padded to exactly 1,048,577 bytes, one over 1 MiB, with a limit of 1.
    QTest::newRow("one byte over the size the settings allow")
        << QStringLiteral("big.png") << png + QByteArray(1024 * 1024 + 1 - png.size(), '\0')
        << QStringLiteral("1")
        << QList<MessageBoxHelper::Box> { MessageBoxHelper::warning(QStringLiteral("文件过大"),
               QStringLiteral("所选图片文件大小超过1MB，请选择更小的文件。")) };
    // Exactly 1,048,576 bytes is accepted, so the limit is inclusive.
    QTest::newRow("exactly the size the settings allow")
        << QStringLiteral("big.png") << png + QByteArray(1024 * 1024 - png.size(), '\0')
        << QStringLiteral("1") << QList<MessageBoxHelper::Box>();
    QTest::newRow("not a picture")
        << QStringLiteral("notes.png") << QByteArray("notes") << QString()
        << QList<MessageBoxHelper::Box> { MessageBoxHelper::warning(
               QStringLiteral("无法使用这张图片"),
               QStringLiteral("notes.png\n文件内容不是可以识别的图片。")) };
    // A picture with no site configured is accepted without any box.
    QTest::newRow("picture, no site set up: nothing is sent now")
        << QStringLiteral("照片.png") << png << QString() << QList<MessageBoxHelper::Box>();
}

void TestContentImages::featured_fromFile()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, maxMegabytes);
    QFETCH(QList<MessageBoxHelper::Box>, after);

    if (!maxMegabytes.isEmpty())
        QSettings().setValue(QLatin1String(ContentImages::maxMegabytesKey), maxMegabytes);
    // Rows reuse names such as big.png in the shared directory, so a file left by an earlier row
    // is removed first.
    const QString path = fileName.isEmpty() ? QString() : dir.filePath(fileName);
    QFile::remove(path);
    // The block closes the file when it ends, so the file is complete on disk before the dialog
    // hands its path over.
    if (!bytes.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    Quillmate window;
    window.show();
    // A stored post comes first, since the featured picture is written to that row.
    QVERIFY(startStoredPost(window));
    MessageBoxHelper boxes;
    boxes.chooseFile(path);

    QTest::mouseClick(
        window.findChild<QPushButton *>(QStringLiteral("uploadImageButton")), Qt::LeftButton);

    // The file dialog counts as the first box, by its title, followed by whatever the row expects.
    QCOMPARE(boxes.seen(),
        QList<MessageBoxHelper::Box> { dialogBox(QStringLiteral("选择图片")) } + after);
    QCOMPARE(boxes.unusedFiles(), 0);
    // A picture is taken only when a file existed and no box complained.
    const bool chosen = !bytes.isEmpty() && after.isEmpty();
    // The featured field holds a local reference to the stored bytes, not a site URL.
    const QString reference = chosen ? PostImages::reference(sha256Of(bytes)) : QString();
    QCOMPARE(
        window.findChild<QLineEdit *>(QStringLiteral("featuredImageUrlEdit"))->text(), reference);
    const Post row = storedPost();
    QCOMPARE(row.getFeaturedImageUrl(), reference);
    // For refused rows, the hash of the bytes, or of no bytes, is not in the store.
    QCOMPARE(DatabaseManager::instance()->images()->contains(sha256Of(bytes)), chosen);
    // Not on the site yet: a fetch must not take it away again.
    if (chosen)
        QVERIFY(DatabaseManager::instance()->hasUnsentChanges(row.getId()));
}

void TestContentImages::featured_fromThePostsPictures_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("fromFile");
    // The text holds a.png then b.png, and the choice is the second.
    QTest::newRow("the second picture of the text") << QStringLiteral("b.png") << false;
    // The last entry of the list, which opens the file dialog instead.
    QTest::newRow("a file instead") << QStringLiteral("从文件选择...") << true;
}

void TestContentImages::featured_fromThePostsPictures()
{
    QFETCH(QString, choice);
    QFETCH(bool, fromFile);

    PostImages *images = DatabaseManager::instance()->images();
    // Stored directly here, then referenced in the post's text below.
    const PostImages::Added a
        = images->add(encoded(picture(4, 4, Qt::red), "PNG"), QStringLiteral("a.png"));
    const PostImages::Added b
        = images->add(encoded(picture(4, 4, Qt::blue), "PNG"), QStringLiteral("b.png"));
    QVERIFY(a.ok() && b.ok());
    const QByteArray other = encoded(picture(5, 5, Qt::gray), "PNG");
    const QString path = dir.filePath(QStringLiteral("other.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(other);
    file.close();
    Quillmate window;
    window.show();
    QVERIFY(startStoredPost(window,
        imgTag(a.sha256, QStringLiteral("a.png")) + QStringLiteral("\n")
            + imgTag(b.sha256, QStringLiteral("b.png"))));
    MessageBoxHelper boxes;
    QStringList offered;
    // The upload button opens a QInputDialog listing the post's pictures. The handler records what
    // was offered, picks the row's choice and accepts.
    boxes.handleDialog([&](QDialog *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        QVERIFY(input);
        offered = input->comboBoxItems();
        input->setTextValue(choice);
        input->accept();
    });
    // Queued in both rows, but only used when the file entry is picked.
    boxes.chooseFile(path);

    QTest::mouseClick(
        window.findChild<QPushButton *>(QStringLiteral("uploadImageButton")), Qt::LeftButton);

    // Offered in the order the tags appear in the text, with alt names as labels and the file
    // entry last.
    QCOMPARE(offered,
        (QStringList {
            QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("从文件选择...") }));
    QCOMPARE(boxes.unusedDialogHandlers(), 0);
    // When a picture of the text is picked, no file dialog opens and the queued path stays unused.
    QCOMPARE(boxes.unusedFiles(), fromFile ? 0 : 1);
    const QString reference = PostImages::reference(fromFile ? sha256Of(other) : b.sha256);
    QCOMPARE(
        window.findChild<QLineEdit *>(QStringLiteral("featuredImageUrlEdit"))->text(), reference);
    QCOMPARE(storedPost().getFeaturedImageUrl(), reference);
}

QUILLMATE_TEST_MAIN(TestContentImages)
#include "tst_contentimages.moc"
