#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Reads the site's replies into plain values. Pure functions of the bytes they are given: no
// network, no store, no log, no translation, so that each can be fed anything (the fuzz
// targets do) and the REST client decides what the user is told.
namespace ReplyParser {

// Why a reply could not be read as what it should be.
enum class Problem {
    None,
    NotJson, // detail: the JSON parser's message
    ApiError, // an error object where a list was expected; detail: its "message"
    NotAnArray,
    NotAnObject,
    NoValidId, // an object, but not one with a positive integer "id"
    NoMediaUrl,
    NotDeleted, // a delete answer neither with "deleted": true nor a post in the trash
};

// A post as the site sends it (view or edit context).
struct RemotePost
{
    int id = 0; // the site's id, always > 0 in a parsed post
    QString title; // as written ("raw") when the site sends it, else as rendered
    QString content;
    QString excerpt;
    bool hasTitle = false; // "title" was an object
    bool hasContent = false; // "content" was an object
    bool hasRawContent = false; // ... holding "raw": the text as the site keeps it
    bool hasExcerpt = false; // "excerpt" was an object
    QDateTime date; // "date", the site's local time, read as this machine's; invalid if absent
    QDateTime dateGmt; // "date_gmt" in UTC; invalid when absent or null (unscheduled drafts)
    QDateTime modifiedGmt; // "modified_gmt" in UTC; invalid when absent
    QString status; // the site's status: publish, future, draft, pending, private, …
    // When "author" is a name (plugins), or the name of the site's user embedded with the post
    // ("_embedded"."author"); empty otherwise.
    QString authorName;
    int authorId = 0; // when "author" is the site's user id
    int featuredMedia = 0; // "featured_media", 0 for none
    QList<int> categoryIds; // positive ids only, in the site's order
    QList<int> tagIds;
    bool hasCategories = false; // the member was an array
    bool hasTags = false;
    // The post's settings, each as the site sent it (absent or of another type: left empty).
    QString slug; // percent-encoding read: "中文" rather than "%e4%b8%ad%e6%96%87"
    std::optional<bool> sticky;
    std::optional<QString> password; // sent in the edit context only
    QString commentStatus; // "open" or "closed"
    QString format; // the post format: "standard", "aside", …
    bool stickyAllowed = false; // "_links" grant "wp:action-sticky" (edit context)
    bool hasLinks = false; // "_links" was an object: stickyAllowed says what the site grants
    // Pages: "type" ("post", "page", …), the parent page's id (0 for none) and "menu_order".
    QString type;
    int parent = 0;
    int menuOrder = 0;
    bool hasParent = false; // "parent" was a number
    bool hasMenuOrder = false;
};

struct PostList
{
    Problem problem = Problem::None;
    QString detail;
    QString code; // with ApiError: the error's "code"
    QList<RemotePost> posts;
    int skipped = 0; // items that were no post object with a positive integer id
};

struct PostObject
{
    Problem problem = Problem::None;
    QString detail;
    RemotePost post;
};

struct RemoteTerm
{
    int id = 0; // > 0
    QString name; // character references read: "Fish &amp; Chips" is "Fish & Chips"
};

struct TermList
{
    Problem problem = Problem::None;
    QString detail;
    QList<RemoteTerm> terms;
    int skipped = 0;
};

struct Media
{
    Problem problem = Problem::None;
    QString detail;
    int id = -1; // -1 when the object has no usable id
    QString url; // "source_url", else "guid"."rendered"
};

// One size the site made of an image ("media_details"."sizes": thumbnail, medium, …).
struct MediaSize
{
    int width = 0; // > 0
    int height = 0; // > 0
    QString url; // "source_url", never empty
};

// An item of the site's media library.
struct MediaItem
{
    int id = 0; // > 0
    QString sourceUrl; // the file as uploaded (or the "-scaled" copy the site made of it)
    QString title; // "title"."rendered", character references read
    QString altText; // "alt_text"
    QString mimeType; // "mime_type"
    int width = 0; // "media_details"."width", 0 when absent
    int height = 0;
    // The smaller copies the site made, smallest first; the unusable ones left out.
    QList<MediaSize> sizes;
};

struct MediaList
{
    Problem problem = Problem::None;
    QString detail;
    QList<MediaItem> items;
    int skipped = 0; // items without a positive id or a "source_url"
};

struct Deletion
{
    Problem problem = Problem::None;
    QString detail;
    int previousId = 0; // the deleted post's id: "previous"."id", or "id" of a trashed post
    bool trashed = false; // in the site's trash (restorable), not deleted for good
};

// An error body: {"code": …, "message": …, "data": {"status": …, "term_id": …}}.
struct ErrorBody
{
    bool isObject = false; // the body was a JSON object
    bool hasCode = false;
    bool hasMessage = false;
    QString code;
    QString message;
    int termId = 0; // "data"."term_id" of a "term_exists" answer, 0 when absent
};

// The most pages a fetch follows: 2,000 pages of 100 are 200,000 posts. A count beyond it is
// no site's real count.
constexpr int maxPages = 2000;

// A page of posts (an array). Items that are no post object with a positive integer id are
// skipped and counted.
PostList parsePostList(const QByteArray &body);
// One post object, as create and update answer.
PostObject parsePost(const QByteArray &body);
// A page of categories or tags.
TermList parseTermList(const QByteArray &body);
Media parseMedia(const QByteArray &body);
// A page of the media library (an array).
MediaList parseMediaList(const QByteArray &body);
// A delete answer: {"deleted": true, "previous": {…}} for a post deleted for good, or the post
// itself with "status": "trash" for one moved to the trash.
Deletion parseDeletion(const QByteArray &body);
ErrorBody parseErrorBody(const QByteArray &body);
// The X-WP-TotalPages header: 1 when absent, unreadable or below 1; nullopt above maxPages.
std::optional<int> parsePageCount(const QByteArray &header);
// A term name as the site sends it, with its character references read.
QString termNameAsWritten(const QString &name);

} // namespace ReplyParser
