/*
 * Maps SiteStatus to the site's status words and back through one table, scanned in order both
 * ways. None has no entry, so it writes as an empty string, and any unlisted or empty word reads
 * as None.
 */
#include "model/sitestatus.h"

#include <QLatin1String>

namespace {

struct Named
{
    SiteStatus status;
    const char *word;
};

constexpr Named names[] = {
    { SiteStatus::Publish, "publish" },
    { SiteStatus::Future, "future" },
    { SiteStatus::Draft, "draft" },
    { SiteStatus::Pending, "pending" },
    { SiteStatus::Private, "private" },
    { SiteStatus::Trash, "trash" },
};

} // namespace

SiteStatus siteStatusFromWord(const QString &word)
{
    for (const Named &named : names) {
        if (word == QLatin1String(named.word))
            return named.status;
    }
    return SiteStatus::None;
}

QString siteStatusWord(SiteStatus status)
{
    for (const Named &named : names) {
        if (named.status == status)
            return QLatin1String(named.word);
    }
    return {};
}
