#pragma once

#include "api/replyparser.h"
#include "model/post.h"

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

// The post as mapped from the site's answer, with its categories and tags named by the known
// names alone (what the answer left out stays as the mapping had it).
Post withKnownTerms(Post post, const ReplyParser::RemotePost &remote,
    const QHash<int, QString> &categories, const QHash<int, QString> &tags);

} // namespace SiteTerms
