#pragma once

#include "api/wordpressapi.h"
#include "model/post.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class ApiRequest;
class DatabaseManager;
class ImageUploads;

// Keeps the local store in step with the site: fetches (the term lists first, then the
// posts, page after page) and merges what arrives, one row per site post, keeping posts with
// unsent local changes; sends a post and stores the site's answer on the row it was sent for,
// whatever the window shows by then; removes a post from the site. It knows no window: it
// says by its signals what changed, and whoever shows the posts reloads and tells the user.
//
// An engine belongs to one site, as its client does: whatever it fetches or is answered is
// stored in that site, whichever site the window shows by then; a post of another site is not
// sent (sendFailed()). An answer of the site that the store could not keep is told by
// sendFailed(), never as sent.
class SyncEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncEngine)

public:
    // What a fetch did to the store.
    struct FetchResult
    {
        int stored = 0; // posts written, new and updated
        int storedPages = 0; // how many of those are pages
        int failed = 0; // posts the store refused (reason: the store's last error)
        QString failure; // the store's words for the last refusal
        int keptUnsent = 0; // posts with local changes not sent yet, left as they are
        int skipped = 0; // items of the site's lists without a valid id
        bool committed = true; // false: nothing of the fetched posts was kept
        QList<int> updatedIds; // local ids of posts that were there before and were updated
    };

    // The engine of one site: client is made for that site's connection, and siteId is the
    // store's id of the site. Client and database must outlive the engine.
    SyncEngine(
        WordPressAPI *client, DatabaseManager *database, int siteId, QObject *parent = nullptr);
    int siteId() const { return site; }
    WordPressAPI *client() const { return api; }
    ~SyncEngine() override;

    // Fetches the site's categories and tags, and its posts once both lists are in (or have
    // failed: the posts still come, their terms not known here left out), then its pages. Posts
    // and pages are merged in one transaction, each into the rows of its own type. When the
    // pages fail, the posts are stored and the failure is among fetchFinished()'s errors; a site
    // that has no pages route (404) simply has no pages.
    void fetch();
    bool isFetching() const { return fetching; }
    // Whether anything is on its way to or from the site: a fetch, a send (with its check for
    // changes on the site) or a deletion.
    bool isBusy() const;
    // Stops a running fetch; what has been stored stays, the rest is not asked for.
    void cancelFetch();
    // Merges posts fetched from the site into the store, in one transaction.
    FetchResult storeFetchedPosts(const QList<Post> &posts);

    // Sends the post to the site: as an update of its site copy when it has one, else as a new
    // post. The answer is stored on the row of the post's local id (a post never stored gets
    // its first row). tag is handed back with the outcome, so that the caller can tell which
    // of its posts the answer is for. An update first asks the site whether its copy changed
    // since this computer last saw it (conflict()), or is gone (remoteMissing()); then nothing
    // is sent until the caller says what to do.
    void send(const Post &post, quint64 tag);
    // Whether a send of this post (by local id, or by tag for a post never stored) is still
    // waiting for its answer: a second one would create a second copy on the site.
    bool isSending(int localId, quint64 tag) const;
    // Sends the update without asking: the site's changes are overwritten.
    void sendOverwriting(const Post &post, quint64 tag);
    // Sends the post as a new one, its old site copy being gone.
    void sendAsNew(const Post &post, quint64 tag);
    // Stores the site's version of a post over its local row (localId), as a fetch would;
    // returns the row as stored, id -1 when it could not be stored.
    Post takeSiteVersion(int localId, const Post &siteVersion);
    // Deletes the site's copy of a post whose local row is gone already.
    void deleteRemote(int localId, int remoteId);
    // The same for a post of the type given: a page goes from the site's pages.
    void deleteRemote(int localId, int remoteId, PostType type);

signals:
    void fetchProgress(WordPressAPI::Collection collection, int pagesDone, int pagesTotal);
    // Categories or tags were stored or renamed.
    void termsChanged();
    // A fetch is over: its posts were merged (result), and errors holds what failed on the way
    // (a term list, say), empty when nothing did.
    void fetchFinished(const SyncEngine::FetchResult &result, const QStringList &errors);
    // A fetch stored no posts: every message of its requests.
    void fetchFailed(const QStringList &errors);
    // A fetch the user stopped; what it had stored stays.
    void fetchCancelled();
    // The site's answer to send(): stored is the row as it is now (id -1 when it was not
    // stored: its local post was deleted meanwhile), answer the site's version as mapped.
    void postSent(quint64 tag, const Post &stored, const Post &answer, bool updated);
    void sendFailed(quint64 tag, const QStringList &errors);
    // The site's copy changed after this computer last saw it; nothing was sent.
    void conflict(quint64 tag, const Post &local, const Post &siteVersion);
    // The site no longer has the post (it answered 404); nothing was sent.
    void remoteMissing(quint64 tag, const Post &local);
    void remoteDeleted(int localId, int remoteId);
    void deleteFailed(int localId, const QStringList &errors);

private:
    void storeCategories(const QList<ReplyParser::RemoteTerm> &terms);
    void storeTags(const QList<ReplyParser::RemoteTerm> &terms);
    void termListEnded(ApiRequest *request);
    void fetchPosts();
    // Fetches the pages once the posts are in, and stores both.
    void fetchPages(const QList<ReplyParser::RemotePost> &posts, int skipped);
    void addFetchErrors(const QStringList &errors);
    // Whether the post may go to the current site; if not, sendFailed() follows.
    bool belongsHere(const Post &post, quint64 tag);
    void sendNow(const Post &post, quint64 tag);
    void applyAnswer(ApiRequest *request, const Post &sent, quint64 tag, int siteId);
    // The site's posts as Posts, their terms named by this site's names for them.
    QList<Post> fromSite(const QList<ReplyParser::RemotePost> &remote);
    // Tells the fetch's progress in one collection by the pages of its request.
    void followProgress(ApiRequest *request, WordPressAPI::Collection collection);
    void storeMadeTerms(ApiRequest *request, int siteId);

    WordPressAPI *api;
    DatabaseManager *store;
    int site;
    // The pictures the posts name, uploaded to the site before the posts go there.
    ImageUploads *pictures = nullptr;
    bool fetching = false;
    bool cancelling = false;
    int termListsRunning = 0;

    QStringList fetchErrors;
    QList<QPointer<ApiRequest>> fetchRequests;
    QList<QPointer<ApiRequest>> ownRequests;
    struct Sending
    {
        QPointer<ApiRequest> request;
        int localId;
        quint64 tag;
        int siteId;
    };
    QList<Sending> sending;
};

Q_DECLARE_METATYPE(SyncEngine::FetchResult)
