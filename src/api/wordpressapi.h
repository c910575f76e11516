#pragma once

#include "api/apirequest.h"
#include "model/category.h"
#include "model/post.h"
#include "model/siteconnection.h"
#include "model/tag.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QSslError;

// A client of one WordPress site's REST API (wp-json/wp/v2) with HTTP Basic authentication,
// made for that site's connection and keeping it: a client is never pointed at another site. Every
// operation returns at once with the handle of that one request, whose outcome arrives later on the
// handle (see ApiRequest). The client's own signals below carry the same outcomes for listeners
// that follow every request, each failure as error() with a message for the user. Requests keep
// Qt's default certificate verification: TLS errors are reported, never ignored. Every transfer is
// bounded: one that makes no progress for the transfer timeout is stopped, and a reply larger than
// maxReplyBytes is not read.
class WordPressAPI final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WordPressAPI)

public:
    // What a fetch that follows the site's pages is collecting.
    enum class Collection { Posts, Categories, Tags, Pages };
    Q_ENUM(Collection)

    // A client of the site the connection names. An address the client refuses leaves it
    // without a site: every request then fails with the reason.
    explicit WordPressAPI(const SiteConnection &connection, QObject *parent = nullptr);
    // Aborts whatever is still running, reporting nothing about it.
    ~WordPressAPI() override;

    SiteConnection connection() const { return site; }

    // The most a JSON reply may hold; the site's largest pages are a few megabytes.
    static constexpr qint64 maxReplyBytes = 32LL * 1024 * 1024;
    // The most a transfer keeps buffered before it is taken out and counted.
    static constexpr qint64 readChunkBytes = 1024 * 1024;
    static constexpr int defaultTransferTimeoutMs = 30000;

    // The site's ids of term names, as the sync layer knows them; a post's name missing here
    // is made on the site before the post is sent.
    struct TermIds
    {
        QHash<QString, int> categories;
        QHash<QString, int> tags;
    };

    // How long a transfer may go without progress before it is stopped.
    void setTransferTimeout(int milliseconds);
    int transferTimeout() const { return timeoutMs; }

    // With credentials: every post the user can edit, in edit context, page after page, and
    // one postsReceived with the whole list. Without: the first page of published posts.
    ApiRequest *fetchPosts();
    // The same for the site's pages (the pages route): one pagesReceived with the whole list.
    ApiRequest *fetchPages();
    // One post as the site holds it now, in edit context; a post the site does not have fails
    // with httpStatus() 404.
    ApiRequest *fetchPost(int postId);
    ApiRequest *fetchPage(int pageId);
    // The post goes with its site status as the status the site is to hold (the sync layer
    // decides it); a post without one goes as published or draft by its own status. A page
    // (Post::isPage()) goes to the pages route with its parent and order, and without the
    // categories, tags, sticky and format that only posts have.
    ApiRequest *createPost(const Post &post, const TermIds &known = {});
    ApiRequest *updatePost(const Post &post, const TermIds &known = {});
    ApiRequest *deletePost(int postId);
    // Moves the page to the site's trash.
    ApiRequest *deletePage(int pageId);
    // Every term, page after page; one categoriesReceived or tagsReceived with the whole list.
    ApiRequest *fetchCategories();
    ApiRequest *fetchTags();
    // An aborted upload reports through error() like any other failed transfer.
    ApiRequest *uploadMedia(const QString &filePath, const QString &title);
    // The same for a picture already in memory, named fileName, of the MIME type given.
    ApiRequest *uploadMediaData(const QByteArray &data, const QString &fileName,
        const QString &mimeType, const QString &title);
    // One page of the site's images, as many as the site gives in a page (100), newest first;
    // with a search text, only those whose title, caption or text hold it. The request tells
    // the page's items and the library's page count; a page past the last fails.
    ApiRequest *fetchMediaPage(int page, const QString &search = QString());
    // Asks the site who the user is (users/me), which only the right user name and password
    // answer. Fails with one message per cause: credentials refused, no REST API at the
    // address, no connection at all.
    ApiRequest *checkCredentials();

signals:
    void postsReceived(const QList<Post> &posts);
    void pagesReceived(const QList<Post> &pages);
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
    void onMediaPage();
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
        ApiRequest *request = nullptr;
        QList<ReplyParser::RemotePost> posts;
        QList<ReplyParser::RemoteTerm> terms;
        int skipped = 0;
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
        TermIds known;
        PostReplyKind kind = PostReplyKind::Created;
        ApiRequest *handle = nullptr;
        QNetworkRequest request;
        QList<Term> categories;
        QList<Term> tags;
        QList<QNetworkReply *> termReplies;
    };

    QByteArray authorizationHeader() const;
    ApiRequest *fetchItems(Collection collection);
    ApiRequest *fetchItem(int itemId, PostType type);
    ApiRequest *deleteItem(int itemId, PostType type);
    void onPostFetched(QNetworkReply *reply, PostType type);
    ApiRequest *sendPost(const Post &post, const TermIds &known, PostReplyKind kind);
    void handlePostReply(QNetworkReply *reply, PostReplyKind kind, PostType type);
    // Tells the user through error() and keeps the message with its request.
    void report(ApiRequest *request, const QString &message);
    // A request refused before anything was sent: error() now, its failure from the event loop.
    ApiRequest *refuse(ApiRequest *request, const QString &message);
    // Starts watching a transfer of the request: redirects, errors, TLS errors, the size cap.
    void watch(QNetworkReply *reply, ApiRequest *request, const QString &sslPrefix);
    // The request a finished transfer belongs to; forgets the pairing.
    ApiRequest *takeRequest(QNetworkReply *reply);
    // Finds the site's id of each of the post's terms (categories or tags), and asks the site to
    // create the names it has none for.
    void resolveTerms(const std::shared_ptr<PendingPost> &pending, Collection collection);
    void createTerm(
        const std::shared_ptr<PendingPost> &pending, Collection collection, const QString &name);
    void onTermCreated(QNetworkReply *reply, const std::shared_ptr<PendingPost> &pending,
        Collection collection, const QString &name);
    void sendPendingPost(const PendingPost &pending);
    void reportNetworkError(QNetworkReply *reply, const QByteArray &body);
    ApiRequest *fetchTerms(Collection collection, void (WordPressAPI::*resultSlot)());
    // Hands out the sender's whole term list once its last page is in.
    template <typename Term>
    void finishTermFetch(void (WordPressAPI::*received)(const QList<Term> &));
    void requestPage(const std::shared_ptr<PagedFetch> &fetch, int page);
    // The part of a category or tag page that both lists share: true with the whole list in
    // *wholeList once the last page is in.
    bool takeTermsPage(
        QNetworkReply *reply, ApiRequest *request, QList<ReplyParser::RemoteTerm> *wholeList);
    // Counts the page into its fetch and asks for the next one; true once the last page is in.
    bool takePage(QNetworkReply *reply, ApiRequest *request, bool emptyPage);
    // A failed transfer has been reported already, once, as it failed: ends its request, or
    // its fetch, and says true, so that no message about an unreadable body follows. With
    // statusMatters, a reply that brought an HTTP error status is left to the caller, whose
    // message names that status.
    bool endedInTransferError(QNetworkReply *reply, ApiRequest *request, bool statusMatters);
    // Ends the reply's fetch after its errors have been reported.
    void failPages(QNetworkReply *reply, ApiRequest *request);
    QByteArray readTracedReply(QNetworkReply *reply, const char *statusLine);
    // The whole body of a finished transfer: what was taken out while it came, and the rest. An
    // aborted reply, or one refused for its size, gives nothing.
    QByteArray readBody(QNetworkReply *reply);
    // Refuses a transfer that brought or announced more than maxReplyBytes, once.
    void refuseOversized(QNetworkReply *reply);
    void reportSslErrors(
        ApiRequest *request, const QString &prefix, const QList<QSslError> &errors);
    static bool isSafeRedirect(const QUrl &from, const QUrl &to);
    void guardRedirects(QNetworkReply *reply);
    void relayUploadProgress(qint64 bytesSent, qint64 bytesTotal);
    // The request both uploads start from, with the credentials; nothing, after refusing the
    // upload, without them.
    std::optional<QNetworkRequest> mediaUploadRequest(ApiRequest *handle);
    void sendMedia(ApiRequest *handle, const QNetworkRequest &request, const QByteArray &data,
        const QString &fileName, const QString &mimeType, const QString &title);

    void setApiUrl(const QString &url);

    SiteConnection site;
    QString apiUrl;
    // Why the address last set was refused; every request is refused with it.
    QString addressRefusal;
    QString username;
    QString password;
    QNetworkAccessManager *networkManager = nullptr;
    int timeoutMs = defaultTransferTimeoutMs;
    QHash<QNetworkReply *, std::shared_ptr<PagedFetch>> pagedFetches;
    QHash<QNetworkReply *, QPointer<ApiRequest>> requests;
    // What watched transfers have brought so far, taken out of their replies as it arrives.
    QHash<QNetworkReply *, QByteArray> bodies;
};
