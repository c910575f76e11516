/*
 * Lets the user pick the post's featured image, either among the pictures the editor's text
 * already references or from a picture file, and emits the chosen local reference through
 * imageForEditor. choose collects the referenced hashes that the picture store still holds and
 * offers their file names plus an entry for a file. When there are no such pictures, or that entry
 * is picked, it falls to pictureFromFile. pictureFromFile checks the file against the size limit
 * from the settings, adds its bytes to the store and returns the reference built from the stored
 * hash. No network request is made here.
 */
#include "imageupload.h"

#include "storage/databasemanager.h"
#include "storage/postimages.h"
#include "ui/contentimages.h"
#include "ui/uisupport.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

namespace {

QString windowText(const char *text)
{
    return UiSupport::windowText(text);
}

// The setting is in megabytes, with 20 when unset, so 2.5 gives 2621440 bytes; a value that is not
// a number, or is zero or negative, falls back to the store's default.
qint64 maxImageBytes()
{
    bool ok = false;
    const double megabytes
        = QSettings().value(QLatin1String(ContentImages::maxMegabytesKey), 20).toDouble(&ok);
    return ok && megabytes > 0 ? qint64(megabytes * 1024 * 1024) : PostImages::defaultMaxBytes;
}

} // namespace

ImageUpload::ImageUpload(QWidget *ownerWindow, std::function<QString()> postText)
    : QObject(ownerWindow)
    , window(ownerWindow)
    , editorText(std::move(postText))
{ }

void ImageUpload::choose()
{
    PostImages *images = DatabaseManager::instance()->images();
    QStringList hashes;
    QStringList names;
    // Only pictures the store still holds are offered. hashes and names stay parallel, so the
    // index of a chosen name picks its hash.
    for (const QString &hash : PostImages::referencedIn(editorText())) {
        if (const auto picture = images->image(hash)) {
            hashes.append(hash);
            names.append(picture->fileName);
        }
    }

    QString reference;
    if (hashes.isEmpty()) {
        reference = pictureFromFile();
    } else {
        // The file entry goes last; names.indexOf returns -1 for it, which sends the choice to
        // pictureFromFile.
        const QString fromFile = windowText("从文件选择...");
        bool ok = false;
        const QString choice = QInputDialog::getItem(window, windowText("选择特色图片"),
            windowText("文章中的图片："), names + QStringList { fromFile }, 0, false, &ok);
        // A cancelled list leaves the featured image as it was.
        if (!ok)
            return;
        const qsizetype index = names.indexOf(choice);
        reference = index >= 0 ? PostImages::reference(hashes.at(index)) : pictureFromFile();
    }
    // Empty when the file dialog was cancelled or the file was refused; the refusal's box has
    // already been shown.
    if (reference.isEmpty())
        return;
    qCDebug(lcUi) << "已选择特色图片，同步时上传:" << reference;
    // -1 because the site has no media id for a picture that has not been synced.
    emit imageForEditor(reference, -1);
}

QString ImageUpload::pictureFromFile()
{
    // Qt's own file dialog: the same on every desktop, and one the window's tests can answer.
    const QString path = QFileDialog::getOpenFileName(window, windowText("选择图片"),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        windowText("图片文件 (*.png *.jpg *.jpeg *.gif)"), nullptr,
        QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return {};

    const QFileInfo info(path);
    QFile file(path);
    if (!info.exists() || !info.isReadable() || !file.open(QIODevice::ReadOnly)) {
        QMessageBox::warning(window, windowText("文件错误"),
            windowText("无法读取所选图片文件，请确认文件存在且有权限访问。"));
        return {};
    }
    // The size is checked before any byte is read. The same limit is then set on the store, so
    // both refuse at the same bound.
    const qint64 limit = maxImageBytes();
    if (info.size() > limit) {
        QMessageBox::warning(window, windowText("文件过大"),
            windowText("所选图片文件大小超过%1MB，请选择更小的文件。")
                .arg(QString::number(double(limit) / (1024 * 1024), 'g', 4)));
        return {};
    }
    PostImages *images = DatabaseManager::instance()->images();
    images->setMaxBytes(limit);
    // One byte past the limit: the store refuses a file that grew since its size was read.
    const PostImages::Added added = images->add(file.read(limit + 1), info.fileName());
    // The store's own refusal text is shown under the file name.
    if (!added.ok()) {
        UiSupport::showPlainBox(window, QMessageBox::Warning, windowText("无法使用这张图片"),
            info.fileName() + QLatin1Char('\n') + added.refusal);
        return {};
    }
    // The reference names the stored picture by its sha256.
    return PostImages::reference(added.sha256);
}
