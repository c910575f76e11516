#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class MediaLibraryDialog;
class MediaThumbnails;
class QAction;
class QPlainTextEdit;
class QWidget;
class RemoteActions;

// 媒体库...: opens a browser of the shown site's images, through that site's own client, and
// puts what the user takes from it into the editor: an <img> at the cursor, naming the image by
// the site's address, or the post's featured image. The thumbnails it has shown stay cached for
// the next time.
class MediaLibrary final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaLibrary)

public:
    // The window parents the browser and the boxes; shownSite names the site the window shows.
    MediaLibrary(QWidget *ownerWindow, QPlainTextEdit *contentEdit, RemoteActions &remote,
        std::function<int()> shownSite);

    QAction *openAction() const { return action; }
    void open();
    // The browser while it is open.
    MediaLibraryDialog *dialog() const;

signals:
    // The site's image the user picked as the featured image.
    void featuredChosen(const QString &url, int mediaId);

private:
    void insert(const QString &sourceUrl, const QString &alt);
    // Whether the browser still shows the site the window shows; closes it when not.
    bool stillShown();

    QWidget *window;
    QPlainTextEdit *edit;
    RemoteActions &actions;
    std::function<int()> siteShown;
    QAction *action;
    MediaThumbnails *thumbnails;
    QPointer<MediaLibraryDialog> browser;
    int browserSite = -1;
};
