#pragma once

#include "model/category.h"
#include "model/post.h"
#include "model/site.h"
#include "model/tag.h"

class RecoveryStore;
class PostImages;

#include <QHash>
#include <QList>
#include <QSqlDatabase>

#include <memory>
#include <optional>

// The local post store: one SQLite file in the per-user data directory, reached through
// Qt's default database connection. Every operation runs its statements directly; failures
// come back as false, an empty list or a record with id -1, each with one log line.
// The file is kept in SQLite's write-ahead-log mode with synchronous=NORMAL, and savePost()
// commits each post once rather than once per statement.
//
// The store holds the posts, categories and tags of one or more sites; each of them belongs to
// exactly one site. Every call about "the posts" or "the terms" of a site (the lists, counts,
// searches, term look-ups by name or by the site's id, a new post's or term's row) names that
// site; the store has no site of its own in mind. Reads, updates and deletes by local id work
// on any site's rows, since local ids are unique over all sites. An existing post keeps its
// site when saved again, and its terms are linked by name within that site.
class DatabaseManager final
{
public:
    static DatabaseManager *instance();
    // Destroys the singleton. main() calls this while the application object still exists.
    static void release();

    ~DatabaseManager();
    DatabaseManager(const DatabaseManager &) = delete;
    DatabaseManager &operator=(const DatabaseManager &) = delete;

    // Opens the file, bringing a file of an older layout up to date. A file without sites gets
    // site 1, which then holds everything in it.
    bool initialize();
    void close();
    // The store's file, once initialize() has named it.
    QString filePath() const;
    // Why the last initialize() failed, in the database driver's words; empty after a
    // successful one.
    QString openError() const;
    // The driver's words for the last statement that failed, for messages to the user.
    QString lastErrorText() const;

    // Stores many posts (a fetched page) in one transaction: one commit for all of them, and
    // none of them stays stored when that commit fails. Operations inside a batch log and
    // report exactly as outside it. commitBatch() rolls the batch back itself when the commit
    // fails; rollbackBatch() drops everything written since beginBatch(). Each returns false,
    // with one log line, when it cannot do that (beginBatch() also while a batch is open).
    bool beginBatch();
    bool commitBatch();
    bool rollbackBatch();

    // What else one save writes, in the same transaction as the post: all of it or nothing.
    struct PostSave
    {
        // Sets the mark of changes not sent to the site yet.
        std::optional<bool> unsent;
        // The post has no categories (tags) left: their links go. An empty list alone keeps
        // them.
        bool clearCategories = false;
        bool clearTags = false;
        // Another row of the same site post (a fetch stored it while the post was being
        // created), which goes; -1 for none.
        int deleteCopy = -1;
    };
    // Stores the post in one transaction (a savepoint inside a batch). A post the store does
    // not hold yet becomes a row of siteOfNewRow; an existing post stays in its own site. The
    // second form also writes what also says.
    bool savePost(int siteOfNewRow, Post &post);
    bool savePost(int siteOfNewRow, Post &post, const PostSave &also);
    bool deletePost(int id);
    QList<Post> getAllPosts(int siteId, bool publishedOnly);
    // What the post lists show of each post: getAllPosts() without the fields the lists do
    // not show. The same statement, the same posts in the same order and the same log lines,
    // but no post's content, terms or other fields are kept.
    struct ListedPost
    {
        int id = -1;
        QString title;
        QDateTime publishDate;
        PostStatus status = PostStatus::Draft;
        SiteStatus siteStatus = SiteStatus::None; // as the site last said
        // Filled by listPostsPage() and searchPosts(): the site's id of the post (-1 for
        // none) and, for a page, of its parent page (0 for none).
        int remoteId = -1;
        int parentId = 0;
    };
    QList<ListedPost> listPosts(int siteId, bool publishedOnly);
    // The three lists of the window: published posts (status 1), drafts (status 0) and pages
    // (whatever their status). A page is in no list of posts, and a post in no list of pages.
    enum class PostList { Published, Drafts, Pages };
    // One list, or the posts of it whose title, content or excerpt hold every fragment of the
    // search text (see PostIndex), newest first as in listPosts(), and where dates are equal
    // (which listPosts() leaves to SQLite's sort) the later-made post first. The page starts at
    // offset and holds at most limit posts (all the rest for limit < 0). Failures are logged; the
    // count is then -1, the page empty.
    int countPosts(int siteId, PostList list, const QString &search = QString());
    QList<ListedPost> listPostsPage(
        int siteId, PostList list, int offset, int limit, const QString &search = QString());
    QList<ListedPost> searchPosts(int siteId, const QString &text, PostList list);
    Post getPostById(int id);

    // A new term goes into the site named; a term with an id is renamed, whatever its site.
    bool saveCategory(int siteId, Category &category);
    bool saveTag(int siteId, Tag &tag);
    QList<Category> getAllCategories(int siteId);
    QList<Tag> getAllTags(int siteId);
    QList<Category> getPostCategories(int postId);
    QList<Tag> getPostTags(int postId);
    bool addPostCategory(int postId, int categoryId);
    bool addPostTag(int postId, int tagId);
    // Unlinks every category (tag) of the post. savePost() keeps a post's links when its list
    // is empty, so a caller whose post really has none left says so with these.
    bool removePostCategories(int postId);
    bool removePostTags(int postId);
    // Records the site's term id of a stored category (tag). Posts go to the site with these
    // ids, and the ids in posts from the site are read back through them. A term that held
    // the id before loses it. Fails, logged, also when no term has that local id.
    bool setCategoryRemoteId(int categoryId, int remoteId);
    // The names of the site's terms that the site has given an id, by that id; empty, logged,
    // on failure. One read serves a whole answer of the site.
    QHash<int, QString> categoryNamesBySiteId(int siteId);
    QHash<int, QString> tagNamesBySiteId(int siteId);
    bool setTagRemoteId(int tagId, int remoteId);
    // Given the site's whole list of term ids, forgets every other recorded one of that
    // site's terms: those terms are gone from the site, and a post naming them must have them
    // made there again.
    bool keepCategoryRemoteIds(int siteId, const QList<int> &remoteIds);
    bool keepTagRemoteIds(int siteId, const QList<int> &remoteIds);

    // The local id of the site's post that holds the site's post id, -1 when none does
    // (and for remote ids below 1, which no site's post has); another site's post with the same
    // remote id is another post. *ok, when given, tells a failed look-up (logged, -1) from a
    // post that is not there.
    int findPostIdByRemoteId(int siteId, int remoteId, bool *ok = nullptr);
    // The first form looks among the site's posts, this one among its posts or its pages:
    // WordPress numbers both from one sequence, but a page is never taken for the post of the
    // same number, nor the reverse.
    int findPostIdByRemoteId(int siteId, int remoteId, PostType type, bool *ok = nullptr);
    // Whether the site has said it lets this user make posts sticky (for any post of it the
    // site answered for), so that a new post of the site offers it too.
    bool siteGrantsSticky(int siteId);
    // Whether the post holds changes the user saved here that have not reached the site yet.
    // setUnsentChanges() fails, logged, also when no post has that id; hasUnsentChanges()
    // then gives false and sets *ok to false.
    bool setUnsentChanges(int postId, bool unsent);
    bool hasUnsentChanges(int postId, bool *ok = nullptr);

    // Every site, by id; empty, logged, when they cannot be read.
    QList<Site> sites();
    std::optional<Site> site(int id);
    // Stores a new site (its id is ignored); returns the new id, never one used before, or -1,
    // logged.
    int addSite(const Site &site);
    // Stores address, user and display name of the site with that id; false, logged, when
    // there is none.
    bool updateSite(const Site &site);
    // How many local posts belong to the site (the ones removeSite() would remove); -1, logged,
    // on failure.
    int postCountOfSite(int siteId);
    // The site of the post with that local id; -1 when there is no such post.
    int siteOfPost(int postId);
    // Removes the site with everything that belongs to it, in one transaction: its posts with
    // their links and search entries, the editor's recovery copy when it is one of those posts,
    // its categories and tags. The last site is never removed. False, logged, with nothing
    // removed, on any failure.
    bool removeSite(int siteId);
    // Copies a post into a site as a new local post of that site: the same title, content,
    // excerpt, date, author, status, featured image address, categories and tags (by name,
    // made in that site when it lacks them), but nothing that belongs to the site the post
    // came from (remote id, the site's status, its time of last change, media ids). The copy
    // has unsent changes. Returns its local id, or -1, logged, with nothing written.
    int copyPostToSite(int postId, int siteId);

    // Where the editor keeps its unsaved work; valid as long as the store.
    RecoveryStore *recovery();
    // The posts' pictures and what each site made of them; valid as long as the store.
    PostImages *images();

private:
    DatabaseManager();
    bool createTables();
    bool migrateTermTables();
    // Runs work in one transaction, or under a savepoint inside a batch; nothing of it stays
    // when it returns false.
    template <typename Work> bool inOneWrite(const char *what, Work work);

    QSqlDatabase database;
    QString openFailure;
    bool batchOpen = false;
    std::unique_ptr<RecoveryStore> recoveryStore;
    std::unique_ptr<PostImages> postImages;
};
