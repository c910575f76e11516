/*
 * Names the site's term ids with the local names, in the site's order, dropping unknown ids and
 * repeated names.
 */
#include "sync/siteterms.h"

QStringList SiteTerms::namesOf(const QList<int> &ids, const QHash<int, QString> &known)
{
    QStringList names;
    for (const int id : ids) {
        const auto name = known.constFind(id);
        if (name != known.cend() && !names.contains(*name))
            names.append(*name);
    }
    return names;
}
