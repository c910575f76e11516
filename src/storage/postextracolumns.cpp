/*
 * Maps a post's settings columns to and from its row in posts. A private update() binds every
 * column in one UPDATE statement. write() calls it with copy false for the post's own row, and
 * writeCopy() calls it with copy true for another row, where the values tied to the first site are
 * cleared. read() selects the same columns in the same order and passes them back through the
 * post's setters. Small helpers turn optional and null values into SQL NULL on the way in and back
 * into nullopt or null text on the way out.
 */
#include "postextracolumns.h"

#include "model/post.h"
#include "storage/storesupport.h"

#include <QSqlQuery>
#include <QVariant>

using namespace StoreSupport;

namespace {

// Absent becomes a NULL typed as int, and true or false become 1 or 0. read() gets nullopt back
// for NULL and compares any other value with 0.
QVariant optionalBool(std::optional<bool> value)
{
    return value ? QVariant(*value ? 1 : 0) : QVariant(QMetaType::fromType<int>());
}

QVariant optionalText(const std::optional<QString> &value)
{
    // An empty password is a value ("none"), so it must not turn into NULL on the way.
    return value ? QVariant(value->isNull() ? QStringLiteral("") : *value)
                 : QVariant(QMetaType::fromType<QString>());
}

// A text column where NULL means "not set", and the empty text is a value of its own.
std::optional<QString> textOrNullOf(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    const QString text = value.toString();
    // A non-null value can still give a null QString from toString(). It becomes "" so the caller
    // sees a set, empty value rather than "not set".
    return text.isNull() ? QStringLiteral("") : text;
}

// Null text is written as a NULL typed as string, while empty but non-null text is stored as ''.
// read() undoes this through textOrNullOf.
QVariant textOrNull(const QString &value)
{
    return value.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value);
}

bool update(const QSqlDatabase &database, const Post &post, int id, bool copy)
{
    QSqlQuery query = queryOn(database);
    // With copy true, the hash and site-edited HTML are NULL and sticky_allowed and parent_page
    // are 0, whatever the post holds. An empty hash is NULL even for the post's own row. The
    // parent is clamped to 0 or more, so -1 is written as 0.
    const bool ok = run(query,
        QStringLiteral("UPDATE posts SET content_format = :content_format, sent_html_hash = "
                       ":sent_html_hash, site_edited_html = :site_edited_html, slug = :slug, "
                       "sticky = :sticky, post_password = :post_password, comment_status = "
                       ":comment_status, post_format = :post_format, sticky_allowed = "
                       ":sticky_allowed, post_type = :post_type, parent_page = :parent_page, "
                       "menu_order = :menu_order WHERE id = :id"),
        { { ":content_format", PostSettings::contentFormatWord(post.getContentFormat()) },
            { ":sent_html_hash",
                copy || post.getSentHtmlHash().isEmpty()
                    ? QVariant(QMetaType::fromType<QString>())
                    : QVariant(QString::fromLatin1(post.getSentHtmlHash())) },
            { ":site_edited_html",
                copy ? QVariant(QMetaType::fromType<QString>())
                     : textOrNull(post.getSiteEditedHtml()) },
            { ":slug", post.getSlug() }, { ":sticky", optionalBool(post.getSticky()) },
            { ":post_password", optionalText(post.getPassword()) },
            { ":comment_status", PostSettings::commentStatusWord(post.getCommentStatus()) },
            { ":post_format", PostSettings::postFormatWord(post.getPostFormat()) },
            { ":sticky_allowed", !copy && post.getStickyAllowed() ? 1 : 0 },
            { ":post_type", postTypeWord(post.getType()) },
            // The parent is named by the first site's id, which means nothing on another.
            { ":parent_page", copy ? 0 : qMax(post.getParentId(), 0) },
            { ":menu_order", post.getMenuOrder() }, { ":id", id } });
    if (!ok)
        logFailure("保存文章设置失败: ", query);
    return ok;
}

} // namespace

namespace PostExtraColumns {

bool write(const QSqlDatabase &database, const Post &post)
{
    return update(database, post, post.getId(), false);
}

bool writeCopy(const QSqlDatabase &database, const Post &post, int copyId)
{
    return update(database, post, copyId, true);
}

bool read(const QSqlDatabase &database, Post &post)
{
    QSqlQuery query = queryOn(database);
    // A missing row also fails here, because next() is then false. In both cases the failure is
    // logged and post is left untouched.
    if (!run(query,
            QStringLiteral("SELECT content_format, sent_html_hash, site_edited_html, slug, sticky, "
                           "post_password, comment_status, post_format, sticky_allowed, post_type, "
                           "parent_page, menu_order FROM posts WHERE id = :id"),
            { { ":id", post.getId() } })
        || !query.next()) {
        logFailure("读取文章设置失败: ", query);
        return false;
    }
    post.setContentFormat(PostSettings::contentFormatFromWord(query.value(0).toString()));
    post.setSentHtmlHash(query.value(1).toString().toLatin1());
    // A NULL site_edited_html comes back as a null QString, matching what textOrNull writes for
    // one.
    post.setSiteEditedHtml(textOrNullOf(query.value(2)).value_or(QString()));
    post.setSlug(query.value(3).toString());
    post.setSticky(
        query.value(4).isNull() ? std::nullopt : std::optional<bool>(query.value(4).toInt() != 0));
    post.setPassword(textOrNullOf(query.value(5)));
    post.setCommentStatus(PostSettings::commentStatusFromWord(query.value(6).toString()));
    post.setPostFormat(PostSettings::postFormatFromWord(query.value(7).toString()));
    post.setStickyAllowed(query.value(8).toInt() != 0);
    post.setType(postTypeFromWord(query.value(9).toString()));
    // Clamped the same way as on writing, so a negative stored value reads as 0.
    post.setParentId(qMax(query.value(10).toInt(), 0));
    post.setMenuOrder(query.value(11).toInt());
    return true;
}

} // namespace PostExtraColumns
