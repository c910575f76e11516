#pragma once

#include <QString>

// Who may see a post on the site, as the site says it. None: the site has never answered for
// the post. The words are the site's own, and the store keeps them in its column.
enum class SiteStatus { None, Publish, Future, Draft, Pending, Private, Trash };

// The status a word of the site names; None for an empty word and for any the site's
// plugins add.
SiteStatus siteStatusFromWord(const QString &word);
// The site's word for the status; empty for None.
QString siteStatusWord(SiteStatus status);
