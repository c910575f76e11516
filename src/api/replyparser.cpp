/*
 * Turns the site's JSON reply bodies into the plain structs of replyparser.h, each result carrying
 * a Problem that says why a body was unusable. Most entry points parse through readDocument, or
 * readArray on top of it, then read members with positiveId, so malformed, fractional or
 * out-of-range numbers become 0 and the item is skipped or flagged. Posts share postOf, which
 * reads texts, times, author and term ids and then hands off to readSettings. Term, author and
 * media names pass through termNameAsWritten to undo the site's HTML escaping. Only the fixed
 * table of named references persists between calls.
 */
#include "api/replyparser.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>

namespace ReplyParser {

namespace {

// A positive whole number that fits an int, or 0. JSON has only doubles; the text "7", 7.5,
// 0, -3 and 1e300 are no ids.
int positiveId(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The negated range test also rejects NaN, since every comparison with NaN is false; the floor
    // test then rejects fractions, as 7.5 floors to 7 and differs.
    if (!(number >= 1 && number <= INT_MAX) || std::floor(number) != number)
        return 0;
    // Whole and within 1..INT_MAX at this point, so the conversion loses nothing.
    return static_cast<int>(number);
}

// A document of the given body; *problem and *detail say why there is none.
bool readDocument(
    const QByteArray &body, QJsonDocument *document, Problem *problem, QString *detail)
{
    QJsonParseError parseError;
    *document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *problem = Problem::NotJson;
        *detail = parseError.errorString();
        return false;
    }
    return true;
}

// The array of the given body; *problem and *detail say why there is none.
bool readArray(const QByteArray &body, QJsonArray *array, Problem *problem, QString *detail)
{
    QJsonDocument document;
    if (!readDocument(body, &document, problem, detail))
        return false;
    // NotAnArray leaves *detail untouched, so the caller's detail stays empty.
    if (!document.isArray()) {
        *problem = Problem::NotAnArray;
        return false;
    }
    *array = document.array();
    return true;
}

// A title, content or excerpt as its author wrote it, which the site sends as "raw" to a user
// who may edit the post; else as the site renders it for readers ("It's" becomes
// "It&#8217;s"). An empty raw text is what was written and stays empty.
QString writtenText(const QJsonObject &object, QLatin1String member, bool *present)
{
    // present reports only that the member is an object; the text can still come back empty when
    // it holds neither a raw nor a rendered string.
    const QJsonValue value = object.value(member);
    *present = value.isObject();
    const QJsonObject field = value.toObject();
    const QJsonValue raw = field.value(QLatin1String("raw"));
    if (raw.isString())
        return raw.toString();
    // A missing or non-string rendered gives an empty string through toString().
    return field.value(QLatin1String("rendered")).toString();
}

// The site writes UTC times without an offset ("2026-12-17T08:00:00").
QDateTime utcTime(const QJsonValue &value)
{
    // Null, as date_gmt of an unscheduled draft, and absent values give an invalid QDateTime.
    if (!value.isString())
        return {};
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODate);
    // Qt::ISODate yields LocalTime for text with no offset; the same date and clock fields are
    // then relabelled as UTC, not converted, so 08:00 stays 08:00 UTC. Text with "Z" or an offset
    // keeps its own spec.
    if (time.isValid() && time.timeSpec() == Qt::LocalTime)
        time = QDateTime(time.date(), time.time(), Qt::UTC);
    return time;
}

// present is true for any array, even one whose items are all rejected, so an empty list with
// present set still says the member came.
QList<int> termIds(const QJsonValue &value, bool *present)
{
    QList<int> ids;
    *present = value.isArray();
    // Items that are not positive whole numbers are dropped, keeping the order of the rest: [3,
    // "4", 0, 5] gives [3, 5].
    for (const QJsonValue &item : value.toArray()) {
        if (const int id = positiveId(item))
            ids.append(id);
    }
    return ids;
}

// Fills the settings of a post already given its id; strings absent or of another type come out
// empty, and sticky and password stay nullopt.
void readSettings(const QJsonObject &object, RemotePost &post)
{
    post.hasRawContent
        = object.value(QLatin1String("content")).toObject().value(QLatin1String("raw")).isString();
    // The slug arrives percent-encoded; it is turned into UTF-8 bytes and decoded, and a slug with
    // no escapes passes unchanged.
    post.slug = QUrl::fromPercentEncoding(object.value(QLatin1String("slug")).toString().toUtf8());
    const QJsonValue sticky = object.value(QLatin1String("sticky"));
    // Left as nullopt unless a real boolean came, so "not sent" stays apart from false.
    if (sticky.isBool())
        post.sticky = sticky.toBool();
    const QJsonValue password = object.value(QLatin1String("password"));
    if (password.isString())
        post.password = password.toString();
    post.commentStatus = object.value(QLatin1String("comment_status")).toString();
    post.format = object.value(QLatin1String("format")).toString();
    post.stickyAllowed = object.value(QLatin1String("_links"))
                             .toObject()
                             .contains(QLatin1String("wp:action-sticky"));
    // stickyAllowed false means "not granted" only when hasLinks is true; without an object in
    // _links nothing is known.
    post.hasLinks = object.value(QLatin1String("_links")).isObject();
    post.type = object.value(QLatin1String("type")).toString();
    const QJsonValue parent = object.value(QLatin1String("parent"));
    // hasParent follows the JSON type while parent runs through positiveId, so "parent": 0 gives
    // hasParent true and parent 0, a page with no parent.
    post.hasParent = parent.isDouble();
    post.parent = positiveId(parent);
    const QJsonValue order = object.value(QLatin1String("menu_order"));
    // menu_order must be a whole number that fits an int: 2 is kept, 2.5 makes hasMenuOrder false,
    // and negative whole numbers are accepted, unlike ids.
    post.hasMenuOrder = order.isDouble() && order.toDouble() == double(order.toInt());
    if (post.hasMenuOrder)
        post.menuOrder = order.toInt();
}

// Returns nullopt for a non-object or an object without a positive whole-number id; past that
// check nothing else can reject the post, and the other members fill in as far as their types
// allow.
std::optional<RemotePost> postOf(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    RemotePost post;
    post.id = positiveId(object.value(QLatin1String("id")));
    if (post.id == 0)
        return std::nullopt;
    post.title = writtenText(object, QLatin1String("title"), &post.hasTitle);
    post.content = writtenText(object, QLatin1String("content"), &post.hasContent);
    post.excerpt = writtenText(object, QLatin1String("excerpt"), &post.hasExcerpt);
    const QJsonValue date = object.value(QLatin1String("date"));
    if (date.isString())
        post.date = QDateTime::fromString(date.toString(), Qt::ISODate);
    post.dateGmt = utcTime(object.value(QLatin1String("date_gmt")));
    post.modifiedGmt = utcTime(object.value(QLatin1String("modified_gmt")));
    post.status = object.value(QLatin1String("status")).toString();
    // A string author is taken as the name and authorId stays 0, which skips the embedded lookup
    // below.
    const QJsonValue author = object.value(QLatin1String("author"));
    if (author.isString())
        post.authorName = author.toString();
    else
        post.authorId = positiveId(author);
    // Asked for with _embed=author, the site sends its user's record beside the id; the name
    // is the one it shows to readers, escaped as term names are.
    if (post.authorId > 0) {
        const QJsonArray users = object.value(QLatin1String("_embedded"))
                                     .toObject()
                                     .value(QLatin1String("author"))
                                     .toArray();
        // The first embedded record whose id matches and whose name is a string wins; non-object
        // entries become empty objects and fail the match.
        for (const QJsonValue &user : users) {
            const QJsonObject record = user.toObject();
            const QJsonValue name = record.value(QLatin1String("name"));
            if (positiveId(record.value(QLatin1String("id"))) == post.authorId && name.isString()) {
                post.authorName = termNameAsWritten(name.toString());
                break;
            }
        }
    }
    // 0 means no featured image, and malformed values become 0 as well.
    post.featuredMedia = positiveId(object.value(QLatin1String("featured_media")));
    post.categoryIds = termIds(object.value(QLatin1String("categories")), &post.hasCategories);
    post.tagIds = termIds(object.value(QLatin1String("tags")), &post.hasTags);
    // readSettings runs last and reads content.raw again for hasRawContent, apart from which text
    // writtenText chose.
    readSettings(object, post);
    return post;
}

} // namespace

PostList parsePostList(const QByteArray &body)
{
    PostList list;
    QJsonDocument document;
    if (!readDocument(body, &document, &list.problem, &list.detail))
        return list;
    if (document.isObject()) {
        const QJsonObject object = document.object();
        // An object instead of an array counts as an API error when it has either member:
        // {"code":"rest_forbidden"} gives ApiError with an empty detail; any other object is
        // NotAnArray.
        if (object.contains(QLatin1String("code")) || object.contains(QLatin1String("message"))) {
            list.problem = Problem::ApiError;
            list.detail = object.value(QLatin1String("message")).toString();
            list.code = object.value(QLatin1String("code")).toString();
        } else {
            list.problem = Problem::NotAnArray;
        }
        return list;
    }
    if (!document.isArray()) {
        list.problem = Problem::NotAnArray;
        return list;
    }
    const QJsonArray array = document.array();
    list.posts.reserve(array.size());
    // Each item is judged on its own, so a bad item raises skipped but never fails the page:
    // [{"id":1},{"id":"2"},7] yields one post and skipped 2.
    for (const QJsonValue &item : array) {
        if (std::optional<RemotePost> post = postOf(item))
            list.posts.append(std::move(*post));
        else
            ++list.skipped;
    }
    return list;
}

PostObject parsePost(const QByteArray &body)
{
    PostObject result;
    QJsonDocument document;
    if (!readDocument(body, &document, &result.problem, &result.detail))
        return result;
    if (!document.isObject()) {
        result.problem = Problem::NotAnObject;
        return result;
    }
    // An error object from the site ends here as NoValidId, since parsePost does not look for code
    // or message.
    std::optional<RemotePost> post = postOf(QJsonValue(document.object()));
    if (!post) {
        result.problem = Problem::NoValidId;
        return result;
    }
    result.post = std::move(*post);
    return result;
}

TermList parseTermList(const QByteArray &body)
{
    TermList list;
    QJsonArray array;
    if (!readArray(body, &array, &list.problem, &list.detail))
        return list;
    for (const QJsonValue &item : std::as_const(array)) {
        // A non-object item becomes an empty object and is then skipped for lack of an id.
        const QJsonObject object = item.toObject();
        const int id = positiveId(object.value(QLatin1String("id")));
        const QJsonValue name = object.value(QLatin1String("name"));
        // Both a positive id and a string name are required; an empty name string still passes.
        if (id == 0 || !name.isString()) {
            ++list.skipped;
            continue;
        }
        // The name is unescaped here, so every RemoteTerm holds the text as typed.
        list.terms.append({ id, termNameAsWritten(name.toString()) });
    }
    return list;
}

Media parseMedia(const QByteArray &body)
{
    Media media;
    QJsonDocument document;
    if (!readDocument(body, &document, &media.problem, &media.detail))
        return media;
    if (!document.isObject()) {
        media.problem = Problem::NotAnObject;
        return media;
    }
    const QJsonObject object = document.object();
    const QJsonValue source = object.value(QLatin1String("source_url"));
    // source_url wins whenever it is a string, even an empty one; guid is then not read and
    // NoMediaUrl follows.
    if (source.isString())
        media.url = source.toString();
    else
        media.url = object.value(QLatin1String("guid"))
                        .toObject()
                        .value(QLatin1String("rendered"))
                        .toString();
    // Without a usable id, id keeps its default of -1, where the other parsers use 0.
    if (const int id = positiveId(object.value(QLatin1String("id"))))
        media.id = id;
    // A missing URL is reported while the id, if any, is still filled in.
    if (media.url.isEmpty())
        media.problem = Problem::NoMediaUrl;
    return media;
}

MediaList parseMediaList(const QByteArray &body)
{
    MediaList list;
    QJsonArray array;
    if (!readArray(body, &array, &list.problem, &list.detail))
        return list;
    for (const QJsonValue &value : std::as_const(array)) {
        const QJsonObject object = value.toObject();
        MediaItem item;
        item.id = positiveId(object.value(QLatin1String("id")));
        item.sourceUrl = object.value(QLatin1String("source_url")).toString();
        // Rejected items are counted before their title and sizes are read.
        if (item.id == 0 || item.sourceUrl.isEmpty()) {
            ++list.skipped;
            continue;
        }
        item.title = termNameAsWritten(object.value(QLatin1String("title"))
                                           .toObject()
                                           .value(QLatin1String("rendered"))
                                           .toString());
        item.altText = object.value(QLatin1String("alt_text")).toString();
        item.mimeType = object.value(QLatin1String("mime_type")).toString();
        // A file the site could not read has "media_details" and "sizes" as empty arrays.
        const QJsonObject details = object.value(QLatin1String("media_details")).toObject();
        // Through positiveId, 0, fractions or text give 0, the same as an absent member.
        item.width = positiveId(details.value(QLatin1String("width")));
        item.height = positiveId(details.value(QLatin1String("height")));
        const QJsonObject sizes = details.value(QLatin1String("sizes")).toObject();
        // A QJsonObject yields its values in key order, not in the order the site sent them, so
        // the sizes are sorted below.
        for (const QJsonValue &sizeValue : sizes) {
            const QJsonObject size = sizeValue.toObject();
            MediaSize made { positiveId(size.value(QLatin1String("width"))),
                positiveId(size.value(QLatin1String("height"))),
                size.value(QLatin1String("source_url")).toString() };
            // A size lacking its width, height or URL is dropped rather than kept half filled.
            if (made.width > 0 && made.height > 0 && !made.url.isEmpty())
                item.sizes.append(made);
        }
        // Ordered by area, widened to qint64 so that 50000 × 50000 cannot overflow an int;
        // stable_sort keeps key order between equal areas, such as 150 × 150 and 300 × 75, both
        // 22500.
        std::stable_sort(
            item.sizes.begin(), item.sizes.end(), [](const MediaSize &a, const MediaSize &b) {
                return qint64(a.width) * a.height < qint64(b.width) * b.height;
            });
        list.items.append(item);
    }
    return list;
}

Deletion parseDeletion(const QByteArray &body)
{
    Deletion deletion;
    QJsonDocument document;
    if (!readDocument(body, &document, &deletion.problem, &deletion.detail))
        return deletion;
    if (!document.isObject()) {
        deletion.problem = Problem::NotAnObject;
        return deletion;
    }
    const QJsonObject object = document.object();
    // toBool(false) treats a missing or non-boolean member as false, so "deleted": "true" falls
    // through to the trash check.
    if (object.value(QLatin1String("deleted")).toBool(false)) {
        // previousId can be 0 when "previous" has no usable id; the deletion still reports no
        // problem.
        deletion.previousId = positiveId(
            object.value(QLatin1String("previous")).toObject().value(QLatin1String("id")));
        return deletion;
    }
    // Moved to the trash, the site answers with the post as it is now.
    if (object.value(QLatin1String("status")).toString() == QLatin1String("trash")) {
        deletion.previousId = positiveId(object.value(QLatin1String("id")));
        deletion.trashed = true;
        return deletion;
    }
    // Anything else, a post whose status is not "trash" included, is NotDeleted with an empty
    // detail.
    deletion.problem = Problem::NotDeleted;
    return deletion;
}

ErrorBody parseErrorBody(const QByteArray &body)
{
    ErrorBody error;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // An unparsable or non-object body returns every default with isObject false.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return error;
    const QJsonObject object = document.object();
    error.isObject = true;
    // Presence is recorded apart from type, so {"code": 5} gives hasCode true and an empty code.
    error.hasCode = object.contains(QLatin1String("code"));
    error.hasMessage = object.contains(QLatin1String("message"));
    error.code = object.value(QLatin1String("code")).toString();
    error.message = object.value(QLatin1String("message")).toString();
    error.termId = positiveId(
        object.value(QLatin1String("data")).toObject().value(QLatin1String("term_id")));
    return error;
}

std::optional<int> parsePageCount(const QByteArray &header)
{
    bool ok = false;
    // Whitespace is trimmed first; a number too large for qlonglong fails to parse and so counts
    // as one page.
    const qlonglong total = header.trimmed().toLongLong(&ok);
    // An absent header (empty), text, 0 or a negative number all give one page: "" gives 1, "3"
    // gives 3, "2001" gives nullopt.
    if (!ok || total < 1)
        return 1;
    if (total > maxPages)
        return std::nullopt;
    return static_cast<int>(total);
}

// The site keeps a term's name HTML-escaped and sends it that way: "Food & Drink" arrives as
// "Food &amp; Drink". Names are plain text here, as the user typed them (and as the site
// takes them back), so the character references are read; anything else stays as it is.
QString termNameAsWritten(const QString &name)
{
    // Without an '&' there is nothing to read and the name comes back unchanged.
    if (!name.contains(QLatin1Char('&')))
        return name;
    static const QHash<QString, QChar> named { { QStringLiteral("amp"), QLatin1Char('&') },
        { QStringLiteral("lt"), QLatin1Char('<') }, { QStringLiteral("gt"), QLatin1Char('>') },
        { QStringLiteral("quot"), QLatin1Char('"') },
        { QStringLiteral("apos"), QLatin1Char('\'') } };
    QString plain;
    plain.reserve(name.size());
    qsizetype i = 0;
    while (i < name.size()) {
        // Only an '&' looks ahead to the next ';'; any other character is copied as it is.
        const qsizetype end
            = name.at(i) == QLatin1Char('&') ? name.indexOf(QLatin1Char(';'), i) : -1;
        // A reference needs one to nine characters between '&' and ';': "&amp;" has end − i = 4,
        // while "&;" and a ';' further off stay literal.
        if (end > i + 1 && end - i <= 10) {
            const QString entity = name.mid(i + 1, end - i - 1);
            char32_t code = 0;
            bool ok = false;
            // toUInt fails on empty digits, so "&#;" and "&#x;" stay literal.
            if (entity.startsWith(QLatin1String("#x")) || entity.startsWith(QLatin1String("#X")))
                code = entity.mid(2).toUInt(&ok, 16);
            else if (entity.startsWith(QLatin1Char('#')))
                code = entity.mid(1).toUInt(&ok, 10);
            else if (const auto found = named.constFind(entity); found != named.constEnd()) {
                // Only the five names in the table are matched, and case counts: "&nbsp;" and
                // "&AMP;" stay as written.
                plain.append(*found);
                i = end + 1;
                continue;
            }
            // Rejects 0, values beyond Unicode and surrogates: "&#55296;", which is 0xD800, is
            // copied literally.
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                // A code above 0xFFFF becomes two UTF-16 units, as "&#x1F600;" does, and every
                // reference read is at least four units long, so the result is never longer than
                // the name.
                plain.append(QString::fromUcs4(&code, 1));
                i = end + 1;
                continue;
            }
        }
        // A failed reference copies only its '&' and resumes at the next character, so a later '&'
        // in the same span can still match: "&&amp;" gives "&&".
        plain.append(name.at(i));
        ++i;
    }
    return plain;
}

} // namespace ReplyParser
