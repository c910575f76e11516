/*
 * Answers the REST client's term questions with one SELECT on the store's connection, narrowed to
 * the current site when a site pointer was given. find() does the shared work, and the two
 * look-ups only choose the table, the column and the bound value. beginLookups() and endLookups()
 * bracket a batch of look-ups in one transaction, and endLookups() commits only a transaction that
 * beginLookups() managed to open.
 */
#include "storage/termlookup.h"

#include "storage/storesupport.h"

#include <QVariant>

TermLookup::TermLookup(const QSqlDatabase *storeDatabase, const int *currentSiteId)
    : database(storeDatabase)
    , siteId(currentSiteId)
{ }

std::optional<QVariant> TermLookup::find(
    QString sql, const QString &placeholder, const QVariant &value)
{
    if (!database->isOpen())
        return std::nullopt;
    // The site condition is appended with AND, so every statement passed in must end in a WHERE
    // clause. *siteId is read at each call, so a change of current site applies to the next
    // look-up.
    if (siteId)
        sql += QStringLiteral(" AND site_id = :site_id");
    QSqlQuery query = StoreSupport::queryOn(*database);
    if (!query.prepare(sql))
        return std::nullopt;
    query.bindValue(placeholder, value);
    if (siteId)
        query.bindValue(QStringLiteral(":site_id"), *siteId);
    // A missing row gives nullopt, just as a failed statement does, so callers cannot tell the two
    // apart.
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0);
}

int TermLookup::remoteTermId(Kind kind, const QString &name)
{
    const std::optional<QVariant> id = find(kind == Kind::Category
            ? QStringLiteral("SELECT remote_id FROM categories WHERE name = :name")
            : QStringLiteral("SELECT remote_id FROM tags WHERE name = :name"),
        QStringLiteral(":name"), name);
    // A NULL remote_id converts to 0 and a negative one is clamped to 0, so 0 stands for every "no
    // id" case.
    return id ? std::max(id->toInt(), 0) : 0;
}

std::optional<QString> TermLookup::termName(Kind kind, int remoteId)
{
    const std::optional<QVariant> name = find(kind == Kind::Category
            ? QStringLiteral("SELECT name FROM categories WHERE remote_id = :id")
            : QStringLiteral("SELECT name FROM tags WHERE remote_id = :id"),
        QStringLiteral(":id"), remoteId);
    if (!name)
        return std::nullopt;
    return name->toString();
}

void TermLookup::beginLookups()
{
    // The copy is a handle to the same connection, so the transaction opens on the store's own
    // connection.
    QSqlDatabase connection = *database;
    reading = connection.isOpen() && connection.transaction();
}

void TermLookup::endLookups()
{
    // Commits only a transaction this object opened; if begin failed, one opened elsewhere is left
    // alone.
    if (reading) {
        QSqlDatabase connection = *database;
        connection.commit();
    }
    reading = false;
}
