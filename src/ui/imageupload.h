#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// The featured image: one of the post's own pictures, or a picture file, kept in the store like
// the pictures in the text and named by its local reference. Nothing is sent now: the picture
// goes to the site's media library when the post is synced, so choosing works offline too.
class ImageUpload final : public QObject
{
    Q_OBJECT

public:
    // The window parents the dialogs and boxes; postText gives the text the editor shows, whose
    // pictures are offered.
    ImageUpload(QWidget *ownerWindow, std::function<QString()> postText);

    // Offers the post's pictures and a file; a choice becomes the editor's featured image.
    void choose();

signals:
    // The picture chosen for the post in the editor, by its local reference; mediaId is -1
    // until the site has it.
    void imageForEditor(const QString &url, int mediaId);

private:
    // Asks for a file and keeps it in the store; the reference, or empty when nothing came of it.
    QString pictureFromFile();

    QWidget *window;
    std::function<QString()> editorText;
};
