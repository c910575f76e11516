/*
 * Keeps at most one recovery copy of an edited post in a recovery_copy table whose only allowed
 * row id is 1, so each save replaces the one before. save() makes the table on first use and adds
 * any column an older table lacks before writing every field. load() reads the row back, putting
 * NULL for columns still missing and, when the copy names no site, taking the site of the stored
 * post with the same id. clear() empties the table but leaves it in place. Categories and tags
 * pass through listText() and listOf() as compact JSON arrays, and every method works on the
 * connection the pointer refers to.
 */
#include "storage/recoverystore.h"

#include "storage/storeddate.h"
#include "storage/storesupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Writes the names as a compact JSON array, so ["a","b,c"] keeps a name that holds a comma whole.
QString listText(const QStringList &names)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
}

QStringList listOf(const QString &text)
{
    QStringList names;
    // A text that is not a JSON array, such as the empty text of a NULL column, gives an empty
    // array and so an empty list; an element that is not a string becomes an empty name.
    for (const QJsonValue &value : QJsonDocument::fromJson(text.toUtf8()).array())
        names.append(value.toString());
    return names;
}

} // namespace

RecoveryStore::RecoveryStore(const QSqlDatabase *storeDatabase)
    : database(storeDatabase)
{ }

bool RecoveryStore::hasTable()
{
    // A closed connection counts as no table, so load() then gives nothing and clear() reports
    // success.
    if (!database->isOpen())
        return false;
    QSqlQuery query = StoreSupport::queryOn(*database);
    return query.exec(QStringLiteral(
               "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'recovery_copy'"))
        && query.next();
}

bool RecoveryStore::hasSiteColumn()
{
    QSqlQuery query = StoreSupport::queryOn(*database);
    return query.exec(QStringLiteral(
               "SELECT 1 FROM pragma_table_info('recovery_copy') WHERE name = 'site_id'"))
        && query.next();
}

bool RecoveryStore::save(const Post &post, int siteId)
{
    // A closed connection fails at once and logs nothing.
    if (!database->isOpen())
        return false;
    QSqlQuery query = StoreSupport::queryOn(*database);
    // CHECK (id = 1) lets the table hold only one row.
    if (!query.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS recovery_copy (id INTEGER PRIMARY KEY CHECK (id = 1), "
            "post_id INTEGER, remote_id INTEGER, title TEXT, content TEXT, excerpt TEXT, "
            "publish_date TEXT, author TEXT, status INTEGER, categories TEXT, tags TEXT, "
            "featured_image_url TEXT, saved_at TEXT, site_id INTEGER)"))) {
        qCWarning(lcDb).noquote() << QStringLiteral("保存恢复副本失败: ")
                + query.lastError().text();
        return false;
    }
    // A table made by a version that did not record the site gets the column now.
    if (!hasSiteColumn()
        && !query.exec(QStringLiteral("ALTER TABLE recovery_copy ADD COLUMN site_id INTEGER"))) {
        qCWarning(lcDb).noquote() << QStringLiteral("保存恢复副本失败: ")
                + query.lastError().text();
        return false;
    }
    // The same for what later versions keep: a copy without them is an HTML post.
    const QStringList columns = StoreSupport::columnsOf(*database, "recovery_copy");
    // Each entry is "name TYPE"; the text before the first space is the column name looked up in
    // columns.
    for (const char *added : { "content_format TEXT", "post_type TEXT", "parent_page INTEGER",
             "menu_order INTEGER" }) {
        const QString definition = QLatin1String(added);
        if (columns.contains(definition.section(QLatin1Char(' '), 0, 0)))
            continue;
        if (!query.exec(QStringLiteral("ALTER TABLE recovery_copy ADD COLUMN ") + definition)) {
            qCWarning(lcDb).noquote() << QStringLiteral("保存恢复副本失败: ")
                    + query.lastError().text();
            return false;
        }
    }
    // OR REPLACE with id 1 overwrites the single row, so a second save never fails on the primary
    // key.
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO recovery_copy (id, post_id, remote_id, title, content, excerpt, "
        "publish_date, author, status, categories, tags, featured_image_url, saved_at, site_id, "
        "content_format, post_type, parent_page, menu_order) VALUES (1, :post_id, :remote_id, "
        ":title, :content, :excerpt, :publish_date, :author, :status, :categories, :tags, "
        ":featured_image_url, :saved_at, :site_id, :content_format, :post_type, :parent_page, "
        ":menu_order)"));
    query.bindValue(QStringLiteral(":post_type"), postTypeWord(post.getType()));
    query.bindValue(QStringLiteral(":parent_page"), post.getParentId());
    query.bindValue(QStringLiteral(":menu_order"), post.getMenuOrder());
    query.bindValue(QStringLiteral(":content_format"),
        PostSettings::contentFormatWord(post.getContentFormat()));
    query.bindValue(QStringLiteral(":site_id"), siteId);
    query.bindValue(QStringLiteral(":post_id"), post.getId());
    query.bindValue(QStringLiteral(":remote_id"), post.getRemoteId());
    query.bindValue(QStringLiteral(":title"), post.getTitle());
    query.bindValue(QStringLiteral(":content"), post.getContent());
    query.bindValue(QStringLiteral(":excerpt"), post.getExcerpt());
    query.bindValue(
        QStringLiteral(":publish_date"), dateToColumn(post.getPublishDate()));
    query.bindValue(QStringLiteral(":author"), post.getAuthor());
    // The status goes in as the enum's integer; load() treats only 1 as published and any other
    // number as a draft.
    query.bindValue(QStringLiteral(":status"), static_cast<int>(post.getStatus()));
    query.bindValue(QStringLiteral(":categories"), listText(post.getCategories()));
    query.bindValue(QStringLiteral(":tags"), listText(post.getTags()));
    query.bindValue(QStringLiteral(":featured_image_url"), post.getFeaturedImageUrl());
    query.bindValue(
        QStringLiteral(":saved_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    if (!query.exec()) {
        qCWarning(lcDb).noquote() << QStringLiteral("保存恢复副本失败: ")
                + query.lastError().text();
        return false;
    }
    return true;
}

std::optional<RecoveryStore::Copy> RecoveryStore::load()
{
    if (!hasTable())
        return std::nullopt;
    // An older copy's site is its post's, when the post was stored.
    const QString site = hasSiteColumn()
        ? QStringLiteral("COALESCE(site_id, (SELECT site_id FROM posts WHERE posts.id = post_id))")
        : QStringLiteral("(SELECT site_id FROM posts WHERE posts.id = post_id)");
    // Columns an older copy lacks read as NULL: an HTML post.
    const QStringList columns = StoreSupport::columnsOf(*database, "recovery_copy");
    QStringList later;
    // A missing column is selected as the literal NULL, so the four values always sit at positions
    // 12 to 15. NULL then reads as an empty word or 0 in the conversions below.
    for (const char *name : { "content_format", "post_type", "parent_page", "menu_order" })
        later << (columns.contains(QLatin1String(name)) ? QLatin1String(name) : QLatin1String("NULL"));
    QSqlQuery query = StoreSupport::queryOn(*database);
    // %1 puts the site expression at position 11 and %2 the four later columns after it.
    if (!query.exec(QStringLiteral(
            "SELECT post_id, remote_id, title, content, excerpt, publish_date, author, status, "
            "categories, tags, featured_image_url, %1, %2 FROM recovery_copy WHERE id = 1")
                        .arg(site, later.join(QLatin1String(", "))))) {
        qCWarning(lcDb).noquote() << QStringLiteral("读取恢复副本失败: ")
                + query.lastError().text();
        return std::nullopt;
    }
    // An emptied table gives no row and so, like a missing table, no copy.
    if (!query.next())
        return std::nullopt;
    Post post(query.value(0).toInt(), query.value(2).toString(), query.value(3).toString(),
        query.value(4).toString(),
        dateFromColumn(query.value(5)),
        query.value(6).toString(),
        query.value(7).toInt() == 1 ? PostStatus::Published : PostStatus::Draft);
    // A NULL remote_id reads as 0 here.
    post.setRemoteId(query.value(1).toInt());
    post.setCategories(listOf(query.value(8).toString()));
    post.setTags(listOf(query.value(9).toString()));
    post.setFeaturedImageUrl(query.value(10).toString());
    post.setContentFormat(PostSettings::contentFormatFromWord(query.value(12).toString()));
    post.setType(postTypeFromWord(query.value(13).toString()));
    post.setParentId(query.value(14).toInt());
    post.setMenuOrder(query.value(15).toInt());
    // The site is -1 only when the expression above found none.
    return Copy { post, query.value(11).isNull() ? -1 : query.value(11).toInt() };
}

bool RecoveryStore::clear()
{
    // Nothing to clear; the table is not made just to be emptied.
    if (!hasTable())
        return true;
    QSqlQuery query = StoreSupport::queryOn(*database);
    if (!query.exec(QStringLiteral("DELETE FROM recovery_copy"))) {
        qCWarning(lcDb).noquote() << QStringLiteral("清除恢复副本失败: ")
                + query.lastError().text();
        return false;
    }
    return true;
}
