#pragma once

#include "model/post.h"

#include <QSqlDatabase>

#include <optional>

// The editor's unsaved work, kept in the store apart from the posts, so that a crash or a
// kill loses at most the last few seconds of typing. One copy at a time: the editor holds one
// post. The copy records the site it was written for, so that it goes back to that site. The
// table is made with the first copy; a file that never needed one stays as it was.
class RecoveryStore final
{
public:
    struct Copy
    {
        Post post;
        // The site the post was written for; -1 for a copy left by a version that did not
        // record it, and whose post was never stored.
        int siteId = -1;
    };

    // Writes through the store's own connection handle, which outlives it.
    explicit RecoveryStore(const QSqlDatabase *storeDatabase);

    // The post as the editor shows it (local id -1 for a post never stored), and its site.
    bool save(const Post &post, int siteId);
    // The copy left by a run that did not end normally, if any.
    std::optional<Copy> load();
    bool clear();

private:
    bool hasTable();
    bool hasSiteColumn();

    const QSqlDatabase *database;
};
