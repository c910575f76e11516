/*
 * Brings pictures into the post's text from the clipboard, from files dropped on the content box
 * and from a file dialog. The event filter sends Ctrl+V, the context menu's paste and drops to
 * pasteClipboard or insertFromMimeData, which pass files to insertFiles and a bitmap to
 * insertBitmap. Those run the static readFile or encode on a pool thread through
 * prepareInBackground, and on the GUI thread place stores each result in PostImages and writes an
 * <img> tag at the cursor, provided the editor still holds the same post. The running count ties
 * the batches to isBusy and idle, and previewImage reads stored pictures back through a cache
 * bounded by size.
 */
#include "ui/contentimages.h"

#include "storage/databasemanager.h"
#include "storage/postimages.h"
#include "ui/uisupport.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPromise>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace {

// Local files among the addresses; a remote address is never fetched.
QStringList localFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // Only local file addresses are kept, in the order the data lists them.
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

// A bitmap that comes with text is usually a rendering of that text (an office program's
// selection, say): the text wins.
bool offersBitmap(const QMimeData *data)
{
    return data && data->hasImage() && !data->hasText();
}

bool offersPictures(const QMimeData *data)
{
    // Drags and the context menu's paste use this test, so both see the same pictures that
    // insertFromMimeData would take.
    return !localFiles(data).isEmpty() || offersBitmap(data);
}

} // namespace

ContentImages::ContentImages(
    QWidget *ownerWindow, QPlainTextEdit *contentEdit, std::function<quint64()> editorSerial,
    std::function<int()> shownSite)
    : QObject(ownerWindow)
    , window(ownerWindow)
    , edit(contentEdit)
    , serialOfEditor(std::move(editorSerial))
    , siteShown(std::move(shownSite))
{
    action = new QAction(QIcon(QStringLiteral(":/icons/insert-image.png")),
        UiSupport::windowText("插入图片..."), this);
    action->setObjectName(QStringLiteral("actionInsertImage"));
    action->setToolTip(UiSupport::windowText("在光标处插入图片"));
    connect(action, &QAction::triggered, this, &ContentImages::insertFromDialog);
    // Ctrl+V reaches the text box as a key; a drop and the context menu reach its viewport.
    edit->installEventFilter(this);
    edit->viewport()->installEventFilter(this);
}

qint64 ContentImages::maxBytes()
{
    bool ok = false;
    // The setting is read on each call, so a change applies to the next picture; 2.5 gives 2.5 *
    // 1024 * 1024 = 2621440 bytes, and a value that is not a number, or is zero or below, gives
    // the store's default.
    const double megabytes = QSettings().value(QLatin1String(maxMegabytesKey), 20).toDouble(&ok);
    if (!ok || megabytes <= 0)
        return PostImages::defaultMaxBytes;
    return qint64(megabytes * 1024 * 1024);
}

void ContentImages::pasteClipboard()
{
    if (edit->isReadOnly())
        return;
    // With no pictures the text box pastes in its own way, text or whatever else it takes.
    if (!insertFromMimeData(QApplication::clipboard()->mimeData()))
        edit->paste();
}

bool ContentImages::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit && event->type() == QEvent::KeyPress) {
        // Any other key, and Ctrl+V in a read-only box, goes on to the text box; returning true
        // below keeps it from pasting a second time.
        if (!static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste) || edit->isReadOnly())
            return false;
        pasteClipboard();
        return true;
    }
    if (watched == edit->viewport() && event->type() == QEvent::ContextMenu) {
        // The text box's own menu would paste past the pictures, and it greys out 粘贴 for a
        // clipboard that holds a bitmap alone: its 粘贴 goes the way of Ctrl+V instead.
        const auto *request = static_cast<QContextMenuEvent *>(event);
        QMenu *menu = edit->createStandardContextMenu(request->pos());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (auto *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"))) {
            // Every connection of the action is cut, so the text box's own paste slot no longer
            // runs when it fires.
            paste->disconnect();
            // Enabled only for pictures; for anything else the action keeps the state the text box
            // gave it.
            if (!edit->isReadOnly() && offersPictures(QApplication::clipboard()->mimeData()))
                paste->setEnabled(true);
            connect(paste, &QAction::triggered, this, &ContentImages::pasteClipboard);
        }
        // popup returns at once and the menu deletes itself on closing; returning true keeps the
        // text box from showing its own menu as well.
        menu->popup(request->globalPos());
        return true;
    }
    if (watched != edit->viewport() || edit->isReadOnly())
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        // A drag without pictures falls through to the text box, so dragging text still works.
        if (!offersPictures(drag->mimeData()))
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!offersPictures(drop->mimeData()))
            return false;
        // The picture goes where it was dropped.
        edit->setTextCursor(edit->cursorForPosition(drop->position().toPoint()));
        insertFromMimeData(drop->mimeData());
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

bool ContentImages::insertFromMimeData(const QMimeData *data)
{
    // Files win over a bitmap offered alongside them.
    const QStringList files = localFiles(data);
    if (!files.isEmpty()) {
        insertFiles(files);
        return true;
    }
    if (offersBitmap(data)) {
        // A failed conversion gives a null image, which encode turns into a refusal shown to the
        // user.
        insertBitmap(qvariant_cast<QImage>(data->imageData()));
        return true;
    }
    return false;
}

void ContentImages::insertFromDialog()
{
    // Qt's own file dialog: the same on every desktop, and one the window's tests can answer.
    const QStringList paths
        = QFileDialog::getOpenFileNames(window, UiSupport::windowText("插入图片"),
            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
            UiSupport::windowText("图片文件 (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"), nullptr,
            QFileDialog::DontUseNativeDialog);
    if (!paths.isEmpty())
        insertFiles(paths);
}

void ContentImages::insertFiles(const QStringList &paths)
{
    // The limit and the paths are captured by value, so the worker reads no settings and holds
    // nothing of this object.
    const qint64 limit = maxBytes();
    prepareInBackground([paths, limit] {
        QList<Prepared> all;
        // One entry per path, in the given order; an unreadable or oversized file gives a refusal
        // and the rest still go on.
        for (const QString &path : paths)
            all.append(readFile(path, limit));
        return all;
    });
}

void ContentImages::insertBitmap(const QImage &image)
{
    const qint64 limit = maxBytes();
    // Two bitmaps pasted within the same second get the same name.
    const QString name
        = UiSupport::windowText("截图-%1.png")
              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    prepareInBackground(
        [image, name, limit] { return QList<Prepared> { encode(image, name, limit) }; });
}

ContentImages::Prepared ContentImages::readFile(const QString &path, qint64 maxBytes)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    // The size is checked before anything is read: a huge file is never taken into memory.
    const QString tooBig = PostImages::sizeRefusal(file.size(), maxBytes);
    if (!tooBig.isEmpty())
        return { {}, name, tooBig };
    if (!file.open(QIODevice::ReadOnly))
        return { {}, name, UiSupport::windowText("无法读取图片文件：%1").arg(file.errorString()) };
    // One byte past the limit tells a file that grew since its size was read.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return { {}, name, UiSupport::windowText("无法读取图片文件：%1").arg(file.errorString()) };
    return { bytes, name, PostImages::refusalFor(bytes, maxBytes) };
}

ContentImages::Prepared ContentImages::encode(
    const QImage &image, const QString &fileName, qint64 maxBytes)
{
    if (image.isNull())
        return { {}, fileName, UiSupport::windowText("剪贴板中的图片是空的。") };
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return { {}, fileName, UiSupport::windowText("无法把剪贴板中的图片保存为PNG。") };
    // The size can only be checked once the PNG has been written.
    return { bytes, fileName, PostImages::sizeRefusal(bytes.size(), maxBytes) };
}

void ContentImages::prepareInBackground(std::function<QList<Prepared>()> work)
{
    // Taken now and compared in place, after the work ends.
    const quint64 serial = serialOfEditor();
    // Raised before the work starts and lowered when its watcher finishes, so isBusy holds for the
    // whole time.
    ++running;
    // The watcher lives here, on the GUI thread: when this object goes first, it goes with it
    // and the result is dropped, while the worker only ever touches the promise it shares.
    auto promise = std::make_shared<QPromise<QList<Prepared>>>();
    auto *watcher = new QFutureWatcher<QList<Prepared>>(this);
    // The connection's context is this object, so the lambda runs on the GUI thread and never
    // after this object is gone.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, serial] {
        // deleteLater, since the watcher is still emitting the signal that runs this.
        watcher->deleteLater();
        --running;
        // result() is read only when the promise delivered a result.
        if (watcher->future().resultCount() > 0) {
            // Each entry is placed on its own: of three files with one too large, one warning is
            // shown and two tags are written, in order.
            for (const Prepared &prepared : watcher->result())
                place(prepared, serial);
        }
        // With two pastes at once running reaches 2; the first finish brings it to 1 with no
        // signal, the second to 0 and idle.
        if (running == 0)
            emit idle();
    });
    // The watcher is set on the future before the promise starts, so it sees the finish.
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        // The work runs on the pool thread, which is why readFile and encode are static and touch
        // no widget.
        promise->addResult(work());
        promise->finish();
    });
}

void ContentImages::place(const Prepared &prepared, quint64 serial)
{
    const QString title = UiSupport::windowText("无法插入图片");
    if (!prepared.refusal.isEmpty()) {
        UiSupport::showPlainBox(window, QMessageBox::Warning, title,
            prepared.fileName + QLatin1Char('\n') + prepared.refusal);
        return;
    }
    PostImages *images = DatabaseManager::instance()->images();
    // The store gets the limit as it is now, which may differ from the one the work used.
    images->setMaxBytes(maxBytes());
    const PostImages::Added added = images->add(prepared.bytes, prepared.fileName);
    if (!added.ok()) {
        UiSupport::showPlainBox(window, QMessageBox::Warning, title,
            prepared.fileName + QLatin1Char('\n') + added.refusal);
        return;
    }
    // The editor holds another post by now: the picture is kept, but not put into that one.
    if (serialOfEditor() != serial) {
        qCDebug(lcUi) << "编辑器已切换文章，图片没有插入:" << prepared.fileName;
        return;
    }
    // The file name is HTML-escaped for the alt text, so "a & b.png" becomes alt="a &amp; b.png".
    const QString tag
        = QStringLiteral("<img src=\"%1\" alt=\"%2\">")
              .arg(PostImages::reference(added.sha256), prepared.fileName.toHtmlEscaped());
    edit->insertPlainText(tag);
    qCDebug(lcUi) << "已插入图片:" << prepared.fileName << added.sha256;
    emit inserted(added.sha256);
}

QImage ContentImages::previewImage(const QUrl &name, int maxWidth)
{
    DatabaseManager *store = DatabaseManager::instance();
    // Only http and https addresses are looked up among the site's uploads; anything else without
    // a local reference gives a null image.
    QString hash = PostImages::hashOf(name.toString());
    if (hash.isEmpty()
        && (name.scheme() == QLatin1String("http") || name.scheme() == QLatin1String("https")))
        hash = store->images()->imageForUrl(siteShown(), name.toString());
    if (hash.isEmpty())
        return {};
    // One entry per picture and width: the same hash at 1200 and at 600 is cached twice.
    const QString key = hash + QLatin1Char('@') + QString::number(maxWidth);
    if (const QImage *cached = shown.object(key))
        return *cached;
    const std::optional<PostImages::Image> picture = store->images()->image(hash);
    if (!picture)
        return {};
    QImage image = QImage::fromData(picture->bytes);
    if (image.isNull())
        return {};
    // Pictures are only scaled down; a maxWidth of zero or below keeps the full size.
    if (maxWidth > 0 && image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    // The cost is in kilobytes, at least 1, against the cache's 96 * 1024; a 1200 by 800 ARGB32
    // image counts 3840000 / 1024 = 3750.
    const int kilobytes = int(qMax<qsizetype>(1, image.sizeInBytes() / 1024));
    shown.insert(key, new QImage(image), kilobytes);
    return image;
}
