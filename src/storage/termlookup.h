#pragma once

#include "api/termdirectory.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <optional>

// The store's answers to the REST client's term questions: the site id recorded for a local
// term name, and the name recorded for a site id, both among the terms of one site. A store
// that is not open knows no terms, which costs the names, never the reply.
class TermLookup final : public TermDirectory
{
public:
    // Reads through the store's own connection handle, which outlives it, among the terms of
    // the site *currentSiteId says at each question (the store's current site). Without it, the
    // tables are read as a file of one site (no site column) holds them.
    explicit TermLookup(const QSqlDatabase *storeDatabase, const int *currentSiteId = nullptr);

    int remoteTermId(Kind kind, const QString &name) override;
    std::optional<QString> termName(Kind kind, int remoteId) override;
    // One read transaction for all the look-ups of a reply: otherwise SQLite opens and closes
    // one for every single look-up. Nothing happens when another transaction is open.
    void beginLookups() override;
    void endLookups() override;

private:
    std::optional<QVariant> find(QString sql, const QString &placeholder, const QVariant &value);

    const QSqlDatabase *database;
    const int *siteId;
    bool reading = false;
};
