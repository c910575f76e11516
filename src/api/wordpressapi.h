#pragma once

#include "model/category.h"
#include "model/post.h"
#include "model/tag.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

class QNetworkAccessManager;
class QSslError;

// The one client of the WordPress site's REST API (wp-json/wp/v2) with HTTP Basic
// authentication. Every operation returns at once; its outcome arrives later as one of the
// signals below, and every failure as error() with a message for the user. Requests keep
// Qt's default certificate verification: TLS errors are reported, never ignored.
class WordPressAPI final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WordPressAPI)

public:
    // What a fetch that follows the site's pages is collecting.
    enum class Collection { Posts, Categories, Tags };
    Q_ENUM(Collection)

    static WordPressAPI *instance();
    // Destroys the singleton, aborting whatever is still running. main() calls this while the
    // application object still exists, because network objects must not outlive it.
    static void release();

    ~WordPressAPI() override;

    void setApiUrl(const QString &url);
    void setCredentials(const QString &username, const QString &password);

    // With credentials: every post the user can edit, in edit context, page after page, and
    // one postsReceived with the whole list. Without: the first page of published posts.
    void fetchPosts();
    void createPost(const Post &post);
    void updatePost(const Post &post);
    void deletePost(int postId);
    // Every term, page after page; one categoriesReceived or tagsReceived with the whole list.
    void fetchCategories();
    void fetchTags();
    // Returns the running upload so that the caller can abort it (an aborted upload reports
    // through error() like any other failed transfer), or nullptr when it was refused.
    QNetworkReply *uploadMedia(const QString &filePath, const QString &title);

signals:
    void postsReceived(const QList<Post> &posts);
    void postCreated(const Post &post);
    void postUpdated(const Post &post);
    void postDeleted(int postId);
    void categoriesReceived(const QList<Category> &categories);
    void categoryCreated(const Category &category);
    void categoryUpdated(const Category &category);
    void categoryDeleted(int categoryId);
    void tagsReceived(const QList<Tag> &tags);
    void tagCreated(const Tag &tag);
    void tagUpdated(const Tag &tag);
    void tagDeleted(int tagId);
    void mediaUploaded(const QString &url, int mediaId);
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    // After each page of a fetch that follows pages: pagesDone of pagesTotal have arrived. The
    // fetch is over when pagesDone reaches pagesTotal (its whole list follows) or when
    // pagesTotal is 0 (a page failed, its errors came first, and no list follows).
    void fetchProgress(WordPressAPI::Collection collection, int pagesDone, int pagesTotal);
    void error(const QString &errorMessage);

private slots:
    void onPostsReceived();
    void onPostCreated();
    void onPostUpdated();
    void onPostDeleted();
    void onCategoriesReceived();
    void onTagsReceived();
    void onMediaUploaded();
    void handleNetworkError(QNetworkReply::NetworkError errorCode);

private:
    enum class PostReplyKind { Created, Updated };

    // One fetch of a collection, requested a page at a time, one after another.
    struct PagedFetch
    {
        Collection collection = Collection::Posts;
        QUrl url; // without a query
        QUrlQuery extraQuery; // after per_page and page
        void (WordPressAPI::*resultSlot)() = nullptr;
        bool followPages = true;
        bool pageOneInQuery = false;
        int pagesDone = 0;
        int pagesTotal = 0;
        QJsonArray items;
    };

    // A post on its way to the site, waiting for the site's ids of the terms it names.
    struct PendingPost
    {
        struct Term
        {
            QString name;
            int id = 0; // 0 while the site is still creating it
        };
        Post post;
        PostReplyKind kind = PostReplyKind::Created;
        QNetworkRequest request;
        QList<Term> categories;
        QList<Term> tags;
        QList<QNetworkReply *> termReplies;
    };

    WordPressAPI();

    QByteArray authorizationHeader() const;
    QList<Post> postFromJson(const QJsonArray &array) const;
    template <typename Term> static QList<Term> termFromJson(const QJsonArray &array);

    void sendPost(const Post &post, PostReplyKind kind);
    void handlePostReply(PostReplyKind kind);
    // The object of a successful reply; a body that is no JSON, or no object, is reported
    // (the latter with notAnObject) and gives false.
    bool takeReplyObject(const QByteArray &body, const QString &notAnObject, QJsonObject *object);
    // Finds the site's id of each of the post's terms (categories or tags), and asks the site to
    // create the names it has none for.
    void resolveTerms(const std::shared_ptr<PendingPost> &pending, Collection collection);
    void createTerm(
        const std::shared_ptr<PendingPost> &pending, Collection collection, const QString &name);
    void onTermCreated(QNetworkReply *reply, const std::shared_ptr<PendingPost> &pending,
        Collection collection, const QString &name);
    void sendPendingPost(const PendingPost &pending);
    void reportNetworkError(QNetworkReply *reply, const QByteArray &body);
    void fetchTerms(Collection collection, void (WordPressAPI::*resultSlot)());
    void requestPage(const std::shared_ptr<PagedFetch> &fetch, int page);
    // Adds the reply's items to its fetch and asks for the next page, or, with the last page,
    // gives the whole list in *whole and returns true.
    bool takeTermsPage(QNetworkReply *reply, QJsonArray *terms);
    bool takePage(QNetworkReply *reply, const QJsonArray &page, QJsonArray *whole);
    // Ends the reply's fetch after its errors have been reported.
    void failPages(QNetworkReply *reply);
    QByteArray readTracedReply(QNetworkReply *reply, const char *statusLine);
    void reportSslErrors(const QString &prefix, const QList<QSslError> &errors);
    static bool isSafeRedirect(const QUrl &from, const QUrl &to);
    void guardRedirects(QNetworkReply *reply);
    void relayUploadProgress(qint64 bytesSent, qint64 bytesTotal);

    QString apiUrl;
    QString username;
    QString password;
    QNetworkAccessManager *networkManager = nullptr;
    QHash<QNetworkReply *, std::shared_ptr<PagedFetch>> pagedFetches;
};
