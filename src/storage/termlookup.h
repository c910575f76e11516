#pragma once

#include "api/termdirectory.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <optional>

// The store's answers to the REST client's term questions: the site id recorded for a local
// term name, and the name recorded for a site id. A store that is not open knows no terms,
// which costs the names, never the reply.
class TermLookup final : public TermDirectory
{
public:
    // Reads through the store's own connection handle, which outlives it.
    explicit TermLookup(const QSqlDatabase *database);

    int remoteTermId(Kind kind, const QString &name) override;
    std::optional<QString> termName(Kind kind, int remoteId) override;
    // One read transaction for all the look-ups of a reply: otherwise SQLite opens and closes
    // one for every single look-up. Nothing happens when another transaction is open.
    void beginLookups() override;
    void endLookups() override;

private:
    std::optional<QVariant> find(
        const QString &sql, const QString &placeholder, const QVariant &value);

    const QSqlDatabase *database;
    bool reading = false;
};
