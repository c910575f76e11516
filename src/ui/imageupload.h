#pragma once

#include "model/siteconnection.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLineEdit;
class ApiRequest;
class WordPressAPI;
class QWidget;

// The featured-image upload: asks for an image file, sends it with a progress dialog the user
// can cancel, and hands the image's address to the post it was sent for.
class ImageUpload final : public QObject
{
    Q_OBJECT

public:
    // The post in the editor, as the window knows it.
    struct EditorPost
    {
        bool present = false;
        // Local id, -1 for a post never stored.
        int id = -1;
        // Counts the post objects the editor has held, so that a post never stored is told
        // apart from the next one too.
        quint64 serial = 0;
    };

    // The window parents the dialogs and boxes; postTitleEdit names the image after the post,
    // heldPost tells which post the editor holds when the upload starts and when it ends,
    // and clientFor gives the client of the site with that connection.
    ImageUpload(QWidget *ownerWindow, const QLineEdit *postTitleEdit,
        std::function<EditorPost()> heldPost,
        std::function<WordPressAPI *(const SiteConnection &)> clientFor);

    // Asks for the file and sends it to the site of the connection.
    void start(const SiteConnection &connection);
    // The client's answer to the upload: the image's address and media id on the site.
    void finish(const QString &url, int mediaId);

signals:
    // The image belongs to the post in the editor; the window shows it and stores it there.
    void imageForEditor(const QString &url, int mediaId);

private:
    QWidget *window;
    const QLineEdit *titleEdit;
    std::function<EditorPost()> editorPost;
    std::function<WordPressAPI *(const SiteConnection &)> siteClient;
    // The post the upload was started for, so that the image reaches it even when the editor
    // shows another one by the time the answer arrives.
    EditorPost target;
    // The upload under way, while its progress dialog is open; a cancel aborts it.
    QPointer<ApiRequest> running;
};
