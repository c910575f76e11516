// The store's sites: which one the reads and writes are about, adding, changing and removing
// sites, copying a post from one to another.

#include "databasemanager.h"

#include "storage/postextracolumns.h"

#include "storage/storeddate.h"
#include "storage/storesupport.h"
#include "storage/termtables.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

using namespace StoreSupport;

namespace {

// The four columns are read back by position in readSite(), so their order here must match the
// indices 0 to 3 there.
constexpr char siteSelect[] = "SELECT id, address, username, display_name FROM sites";

Site readSite(const QSqlQuery &query)
{
    return Site(query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
        query.value(3).toString());
}

// The driver binds a null QString as NULL, which the NOT NULL columns refuse.
QString notNull(const QString &text)
{
    // An empty but non-null string binds as '', so a Site with no address or user name is stored
    // as empty text rather than making the insert or update fail.
    return text.isNull() ? QStringLiteral("") : text;
}

// Runs the statements in order, each with the site's id bound; stops at the first failure,
// logged with the prefix.
bool runForSite(const QSqlDatabase &database, const char *failure,
    std::initializer_list<const char *> statements, int siteId)
{
    for (const char *statement : statements) {
        QSqlQuery query = queryOn(database);
        if (!run(query, sql(statement), { { ":site_id", siteId } })) {
            logFailure(failure, query);
            return false;
        }
    }
    return true;
}

} // namespace

// Outside a batch this is a full transaction; inside one it is a savepoint, because SQLite cannot
// start a transaction within another. The work lambda logs its own failures: only the transaction
// and the commit are logged here.
template <typename Work> bool DatabaseManager::inOneWrite(const char *failure, Work work)
{
    if (batchOpen) {
        // Inside a batch a savepoint takes back this write alone, and the batch goes on.
        if (!execute(database, "SAVEPOINT one_write"))
            return false;
        if (work() && execute(database, "RELEASE one_write"))
            return true;
        // Rolling back to the savepoint and then releasing it undoes only this write and leaves
        // the batch's earlier writes, and its open transaction, as they were.
        execute(database, "ROLLBACK TO one_write") && execute(database, "RELEASE one_write");
        return false;
    }
    if (!database.transaction()) {
        logFailure(failure, database.lastError().text());
        return false;
    }
    if (!work()) {
        database.rollback();
        return false;
    }
    // A failed commit is rolled back, so the connection is never left inside a half-open
    // transaction for the next call.
    if (!database.commit()) {
        logFailure(failure, database.lastError().text());
        database.rollback();
        return false;
    }
    return true;
}

QList<Site> DatabaseManager::sites()
{
    QSqlQuery query = queryOn(database);
    // Ids come from AUTOINCREMENT and only grow, so ordering by id lists the sites in the order
    // they were added.
    if (!run(query, QLatin1String(siteSelect) + QStringLiteral(" ORDER BY id"))) {
        logFailure("读取站点失败: ", query);
        return {};
    }
    QList<Site> found;
    while (query.next())
        found.append(readSite(query));
    return found;
}

std::optional<Site> DatabaseManager::site(int id)
{
    QSqlQuery query = queryOn(database);
    if (!run(query, QLatin1String(siteSelect) + QStringLiteral(" WHERE id = :id"),
            { { ":id", id } })) {
        logFailure("读取站点失败: ", query);
        return std::nullopt;
    }
    // No row and a failed read both give nullopt; only the log line tells them apart.
    if (!query.next())
        return std::nullopt;
    return readSite(query);
}

int DatabaseManager::addSite(const Site &site)
{
    QSqlQuery query = queryOn(database);
    if (!run(query,
            QStringLiteral("INSERT INTO sites (address, username, display_name) VALUES "
                           "(:address, :username, :display_name)"),
            { { ":address", notNull(site.getAddress()) },
                { ":username", notNull(site.getUsername()) },
                { ":display_name", notNull(site.getDisplayName()) } })) {
        logFailure("添加站点失败: ", query);
        return -1;
    }
    // The id SQLite gave the new row; AUTOINCREMENT means it is above every id ever used, even
    // those of removed sites.
    const int id = query.lastInsertId().toInt();
    qCDebug(lcDb) << "添加站点: ID=" << id;
    return id;
}

bool DatabaseManager::updateSite(const Site &site)
{
    QSqlQuery query = queryOn(database);
    if (!run(query,
            QStringLiteral("UPDATE sites SET address = :address, username = :username, "
                           "display_name = :display_name WHERE id = :id"),
            { { ":address", notNull(site.getAddress()) },
                { ":username", notNull(site.getUsername()) },
                { ":display_name", notNull(site.getDisplayName()) }, { ":id", site.getId() } })
        || query.numRowsAffected() < 1) {
        logFailure("保存站点失败: ", query);
        return false;
    }
    return true;
}

int DatabaseManager::postCountOfSite(int siteId)
{
    QSqlQuery query = queryOn(database);
    // COUNT(*) always yields exactly one row, so a missing row can only come from a failed
    // statement.
    if (!run(query, QStringLiteral("SELECT COUNT(*) FROM posts WHERE site_id = :site_id"),
            { { ":site_id", siteId } })
        || !query.next()) {
        logFailure("统计站点文章失败: ", query);
        return -1;
    }
    return query.value(0).toInt();
}

int DatabaseManager::siteOfPost(int postId)
{
    QSqlQuery query = queryOn(database);
    if (!run(query, QStringLiteral("SELECT site_id FROM posts WHERE id = :id"),
            { { ":id", postId } })) {
        logFailure("读取文章所属站点失败: ", query);
        return -1;
    }
    // A post that does not exist gives -1, the same value as a failed read.
    return query.next() ? query.value(0).toInt() : -1;
}

bool DatabaseManager::removeSite(int siteId)
{
    // When sites() fails it returns an empty list, so the site counts as unknown and nothing is
    // removed.
    const QList<Site> held = sites();
    const bool known = std::any_of(
        held.cbegin(), held.cend(), [siteId](const Site &site) { return site.getId() == siteId; });
    if (!known) {
        qCWarning(lcDb) << "删除站点失败: 没有这个站点 ID=" << siteId;
        return false;
    }
    // The list holds this site, so fewer than two entries means it is the only one left.
    if (held.size() < 2) {
        qCWarning(lcDb) << "删除站点失败: 不能删除唯一的站点 ID=" << siteId;
        return false;
    }

    const bool removed = inOneWrite("删除站点失败: ", [&] {
        // The recovery table exists only once the editor has kept a copy.
        QSqlQuery recovery = queryOn(database);
        if (!run(recovery,
                QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                               "'recovery_copy'"))) {
            logFailure("删除站点失败: ", recovery);
            return false;
        }
        const bool hasRecovery = recovery.next();
        // finish() ends the SELECT before any DELETE runs, and frees the query so it can be run
        // again below.
        recovery.finish();
        if (hasRecovery
            && !runForSite(database, "删除站点失败: ",
                { "DELETE FROM recovery_copy WHERE post_id IN (SELECT id FROM posts WHERE "
                  "site_id = :site_id)" },
                siteId))
            return false;
        // A copy of a post never stored knows its site only by the column that newer copies
        // have.
        if (hasRecovery) {
            if (!run(recovery,
                    QStringLiteral("SELECT 1 FROM pragma_table_info('recovery_copy') WHERE name = "
                                   "'site_id'"))) {
                logFailure("删除站点失败: ", recovery);
                return false;
            }
            const bool hasSite = recovery.next();
            recovery.finish();
            if (hasSite
                && !runForSite(database, "删除站点失败: ",
                    { "DELETE FROM recovery_copy WHERE site_id = :site_id" }, siteId))
                return false;
        }
        // The links go explicitly: the link tables of the first versions' files have no
        // ON DELETE CASCADE. The search index follows the posts through its trigger.
        return runForSite(database, "删除站点失败: ",
            { "DELETE FROM post_categories WHERE post_id IN (SELECT id FROM posts WHERE site_id "
              "= :site_id)",
                "DELETE FROM post_categories WHERE category_id IN (SELECT id FROM categories "
                "WHERE site_id = :site_id)",
                "DELETE FROM post_tags WHERE post_id IN (SELECT id FROM posts WHERE site_id = "
                ":site_id)",
                "DELETE FROM post_tags WHERE tag_id IN (SELECT id FROM tags WHERE site_id = "
                ":site_id)",
                "DELETE FROM posts WHERE site_id = :site_id",
                "DELETE FROM categories WHERE site_id = :site_id",
                "DELETE FROM tags WHERE site_id = :site_id",
                "DELETE FROM sites WHERE id = :site_id" },
            siteId);
    });
    // By now every statement has run in one transaction: links first, both through this site's
    // posts and through its terms, so no post of another site keeps a link to a removed term; then
    // posts, terms and finally the site row.
    if (!removed)
        return false;
    qCDebug(lcDb) << "已删除站点: ID=" << siteId;
    return true;
}

int DatabaseManager::copyPostToSite(int postId, int siteId)
{
    // The target site is checked before the post is read, so an unknown site fails without writing
    // anything.
    if (!site(siteId)) {
        qCWarning(lcDb) << "复制文章失败: 没有这个站点 ID=" << siteId;
        return -1;
    }
    const Post source = getPostById(postId);
    // getPostById() marks a missing post with id -1.
    if (source.getId() == -1) {
        qCWarning(lcDb) << "复制文章失败: 没有这篇文章 ID=" << postId;
        return -1;
    }

    // Set inside the write. If any later step fails, the whole insert is rolled back and -1 is
    // returned instead of this id.
    int copyId = -1;
    const bool copied = inOneWrite("复制文章失败: ", [&] {
        // What the post's own site knew of it (its id there, status, time of change, media)
        // stays behind: to the other site the copy is a new post, not sent yet.
        QSqlQuery insert = queryOn(database);
        // remote_id is fixed at -1 and unsent_changes at 1, so the copy has no id on its new site
        // yet and is marked as holding changes not sent.
        if (!run(insert,
                QStringLiteral("INSERT INTO posts (title, content, excerpt, publish_date, author, "
                               "status, featured_image_url, remote_id, unsent_changes, site_id) "
                               "VALUES (:title, :content, :excerpt, :publish_date, :author, "
                               ":status, :featured_image_url, -1, 1, :site_id)"),
                { { ":title", notNull(source.getTitle()) }, { ":content", source.getContent() },
                    { ":excerpt", source.getExcerpt() },
                    { ":publish_date", dateToColumn(source.getPublishDate()) }, { ":author", source.getAuthor() },
                    { ":status", static_cast<int>(source.getStatus()) },
                    { ":featured_image_url", source.getFeaturedImageUrl() },
                    { ":site_id", siteId } })) {
            logFailure("复制文章失败: ", insert);
            return false;
        }
        copyId = insert.lastInsertId().toInt();
        // Each step runs only if the one before it succeeded. The first false ends the lambda, and
        // inOneWrite() then takes back the new row and any links already made. Terms are matched
        // by name within the target site.
        return PostExtraColumns::writeCopy(database, source, copyId)
            && relinkTerms<Category>(
                   database, categoryFamily, copyId, source.getCategories(), siteId)
            && relinkTerms<Tag>(database, tagFamily, copyId, source.getTags(), siteId);
    });
    if (!copied)
        return -1;
    // Logs both the source's local id and the copy's new one, with the site the copy went to.
    qCDebug(lcDb) << "已复制文章到站点: 本地ID=" << postId << "新ID=" << copyId
                  << "站点ID=" << siteId;
    return copyId;
}
