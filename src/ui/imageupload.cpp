#include "imageupload.h"

#include "api/wordpressapi.h"
#include "model/post.h"
#include "storage/databasemanager.h"
#include "ui/uisupport.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkReply>
#include <QProgressDialog>
#include <QStandardPaths>

#include <utility>

namespace {

// The largest featured image the window sends: 10 MiB, that size included.
constexpr qint64 maxImageBytes = 10 * 1024 * 1024;

// The texts are the window's own, translated in its context.
QString windowText(const char *text)
{
    return QCoreApplication::translate("Quillmate", text);
}

} // namespace

ImageUpload::ImageUpload(QWidget *ownerWindow, const QLineEdit *postTitleEdit,
    std::function<EditorPost()> heldPost,
    std::function<WordPressAPI *(const SiteConnection &)> clientFor)
    : QObject(ownerWindow)
    , window(ownerWindow)
    , titleEdit(postTitleEdit)
    , editorPost(std::move(heldPost))
    , siteClient(std::move(clientFor))
{ }

void ImageUpload::start(const SiteConnection &connection)
{
    // Qt's own file dialog: the same on every desktop, and one the window's tests can answer.
    const QString path = QFileDialog::getOpenFileName(window, windowText("选择图片"),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        windowText("图片文件 (*.png *.jpg *.jpeg *.gif)"), nullptr,
        QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;

    if (!connection.isComplete()) {
        QMessageBox::warning(
            window, windowText("API设置缺失"), windowText("请先在设置中配置WordPress API信息。"));
        return;
    }
    const QFileInfo file(path);
    if (!file.exists() || !file.isReadable()) {
        QMessageBox::warning(window, windowText("文件错误"),
            windowText("无法读取所选图片文件，请确认文件存在且有权限访问。"));
        return;
    }
    if (file.size() > maxImageBytes) {
        QMessageBox::warning(window, windowText("文件过大"),
            windowText("所选图片文件大小超过10MB，请选择更小的文件。"));
        return;
    }

    auto *progress
        = new QProgressDialog(windowText("正在上传图片..."), windowText("取消"), 0, 100, window);
    // Without a title a window manager would show the program's name over the dialog.
    progress->setWindowTitle(windowText("上传图片"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    progress->show();

    QString title = titleEdit->text().trimmed();
    if (title.isEmpty())
        title = file.baseName();

    target = editorPost();
    ApiRequest *upload = siteClient(connection)->uploadMedia(path, title);
    running = upload;
    // Every connection of this upload ends with its dialog; the upload's outcome is its own,
    // whatever else fails meanwhile.
    connect(upload, &ApiRequest::progress, progress, [progress](qint64 sent, qint64 total) {
        if (total > 0)
            progress->setValue(static_cast<int>(double(sent) * 100 / double(total)));
    });
    connect(progress, &QProgressDialog::canceled, progress, [this, progress] {
        // Stop the transfer before the box below opens: its event loop would otherwise still
        // deliver the upload's result, and a cancelled image would become the featured one.
        if (ApiRequest *request = running) {
            running = nullptr;
            request->disconnect(this);
            request->disconnect(progress);
            request->abort();
        }
        QMessageBox::information(window, windowText("上传取消"), windowText("图片上传已取消"));
        progress->deleteLater();
    });
    connect(upload, &ApiRequest::succeeded, progress, [progress] {
        progress->setValue(100);
        progress->deleteLater();
    });
    connect(upload, &ApiRequest::failed, progress, [progress] { progress->deleteLater(); });
    connect(upload, &ApiRequest::succeeded, this,
        [this, upload] { finish(upload->mediaUrl(), upload->mediaId()); });
    connect(upload, &ApiRequest::failed, this, [this](const QStringList &errors) {
        running = nullptr;
        UiSupport::showPlainBox(window, QMessageBox::Warning, windowText("上传失败"),
            windowText("发生错误: %1").arg(UiSupport::joinMessages(errors)));
    });
}

void ImageUpload::finish(const QString &url, int mediaId)
{
    if (!running) {
        qCDebug(lcUi) << "忽略已取消的上传结果:" << url;
        return;
    }
    running = nullptr;

    if (url.isEmpty()) {
        QMessageBox::warning(
            window, windowText("上传错误"), windowText("服务器返回的媒体URL为空。"));
        return;
    }

    const EditorPost now = editorPost();
    const bool inEditor
        = target.present ? now.present && now.serial == target.serial : !now.present;
    if (inEditor) {
        emit imageForEditor(url, mediaId);
    } else if (target.present && target.id != -1) {
        // The editor shows another post by now; the image still belongs to its own post.
        Post stored = DatabaseManager::instance()->getPostById(target.id);
        stored.setFeaturedImageUrl(url);
        stored.setFeaturedMediaId(mediaId);
        if (stored.getId() != -1 && DatabaseManager::instance()->savePost(stored)
            && DatabaseManager::instance()->setUnsentChanges(stored.getId(), true))
            qCDebug(lcUi).nospace() << "已更新文章的特色图片URL: " << url;
        else
            qCWarning(lcUi) << "保存特色图片URL失败";
    }

    UiSupport::showPlainBox(window, QMessageBox::Information, windowText("上传成功"),
        windowText("图片已成功上传，URL: %1").arg(url));
}
