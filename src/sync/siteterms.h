#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// How the terms of a post the site sent are named here: by the names this computer holds for
// the site's term ids. An id the site named no term for here is left out, never given an
// invented name that would then be stored as a term of its own. Pure: no store, no network.
namespace SiteTerms {

// The names of the ids, in the site's order, each name once; unknown ids left out.
QStringList namesOf(const QList<int> &ids, const QHash<int, QString> &known);

} // namespace SiteTerms
