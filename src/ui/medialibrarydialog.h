#pragma once

#include "api/replyparser.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

class ApiRequest;
class MediaThumbnails;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class WordPressAPI;

// A browser of one site's images, a page of the site's media library at a time, with a search
// and a grid of thumbnails. The user takes an image into the text or as the featured image;
// nothing else of what it shows is kept. It asks the site through that site's own client.
class MediaLibraryDialog final : public QDialog
{
    Q_OBJECT

public:
    // The side of a thumbnail's cell, in the window's pixels.
    static constexpr int cellSide = 150;

    MediaLibraryDialog(WordPressAPI *client, MediaThumbnails *thumbnails, QWidget *parent);
    ~MediaLibraryDialog() override;

    // Asks the site for a page (from 1) of the images that match the search field.
    void showPage(int page);
    int page() const { return shownPage; }
    int pageCount() const { return pages; }
    // Whether a page is on its way.
    bool isLoading() const;

signals:
    // The user takes the image into the text; alt is its alt text, or its title without one.
    void insertRequested(const QString &sourceUrl, const QString &alt);
    void featuredRequested(const QString &sourceUrl, int mediaId);
    // A page has arrived (or failed: its box has been shown) and is shown.
    void pageShown();

private:
    void onPage(ApiRequest *request);
    void onFailed(const QStringList &errors);
    void place(const QList<ReplyParser::MediaItem> &items);
    void updateButtons();
    const ReplyParser::MediaItem *selected() const;
    QSize cellPixels() const;

    QPointer<WordPressAPI> api;
    // May go first when the window closes with the browser open.
    QPointer<MediaThumbnails> thumbs;
    QPointer<ApiRequest> loading;
    QLineEdit *searchEdit;
    QListWidget *grid;
    QLabel *statusLabel;
    QPushButton *previousButton;
    QPushButton *nextButton;
    QPushButton *insertButton;
    QPushButton *featuredButton;
    int shownPage = 0;
    int pages = 0;
    int askedPage = 1;
    QList<ReplyParser::MediaItem> items;
    // The rows that show each thumbnail address.
    QHash<QUrl, QList<int>> rowsOf;
};
