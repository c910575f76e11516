#pragma once

#include <QString>

#include <optional>

// Where the REST client learns the site's ids of the local categories and tags, and their
// names for the site's ids. The local store answers; the client knows nothing of its tables.
class TermDirectory
{
public:
    enum class Kind { Category, Tag };

    virtual ~TermDirectory() = default;

    // The site's id of the local term with this name, 0 when none is recorded.
    virtual int remoteTermId(Kind kind, const QString &name) = 0;
    // The local name of the term that holds this site id; nullopt when none does.
    virtual std::optional<QString> termName(Kind kind, int remoteId) = 0;
    // Called around the look-ups of one reply, so that they can share one read transaction.
    virtual void beginLookups() { }
    virtual void endLookups() { }
};
