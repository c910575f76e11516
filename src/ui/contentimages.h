#pragma once

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMimeData;
class QPlainTextEdit;
class QUrl;
class QWidget;

// Pictures in the post's text: pasted from the clipboard (a screenshot), dropped on the content
// box as files, or chosen with 插入图片... Each is read or encoded off the GUI thread (a large
// bitmap does not freeze the window), kept in the store at once, and named at the cursor by an
// <img> with its local reference and the file name as alt text. Bitmaps become PNG; picture files
// are kept as they are. The preview asks here for the pictures the text names.
class ContentImages final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentImages)

public:
    // The settings key of the largest picture kept, in megabytes.
    static constexpr const char *maxMegabytesKey = "images/maxMegabytes";

    // The window parents the boxes and the file dialog; editorSerial names the post the editor
    // holds, so that a picture that took a while does not land in the next post; shownSite names
    // the site the window shows, whose uploads the preview knows by address.
    ContentImages(QWidget *ownerWindow, QPlainTextEdit *contentEdit,
        std::function<quint64()> editorSerial, std::function<int()> shownSite);

    // 插入图片... for the menu and the tool bar.
    QAction *insertAction() const { return action; }

    void insertFromDialog();
    void insertFiles(const QStringList &paths);
    void insertBitmap(const QImage &image);
    // Takes what the clipboard or a drop offers when it holds pictures; false leaves it to the
    // text box.
    bool insertFromMimeData(const QMimeData *data);
    // Pastes what the clipboard holds: its pictures here, anything else into the text box. Every
    // way of pasting (the keys, the text box's menu) comes here.
    void pasteClipboard();
    // Whether pictures are still being read or encoded.
    bool isBusy() const { return running > 0; }

    // The picture the preview shows for a local reference, or for an address the site gave a
    // picture of the store, scaled down to maxWidth when wider; a null image for anything else
    // (nothing is fetched).
    QImage previewImage(const QUrl &name, int maxWidth = 1200);

signals:
    // A picture was kept and named in the text.
    void inserted(const QString &sha256);
    // Every picture asked for has been inserted or refused.
    void idle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Prepared
    {
        QByteArray bytes;
        QString fileName;
        QString refusal;
    };

    static Prepared readFile(const QString &path, qint64 maxBytes);
    static Prepared encode(const QImage &image, const QString &fileName, qint64 maxBytes);
    static qint64 maxBytes();
    // Runs work on a thread of the pool and places what it gives, in order, once it is done.
    void prepareInBackground(std::function<QList<Prepared>()> work);
    void place(const Prepared &prepared, quint64 serial);

    QWidget *window;
    QPlainTextEdit *edit;
    std::function<quint64()> serialOfEditor;
    std::function<int()> siteShown;
    QAction *action = nullptr;
    int running = 0;
    // Decoded pictures for the preview, bounded by their size in kilobytes.
    QCache<QString, QImage> shown { 96 * 1024 };
};
