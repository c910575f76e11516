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

Post SiteTerms::withKnownTerms(Post post, const ReplyParser::RemotePost &remote,
    const QHash<int, QString> &categories, const QHash<int, QString> &tags)
{
    if (remote.hasCategories)
        post.setCategories(namesOf(remote.categoryIds, categories));
    if (remote.hasTags)
        post.setTags(namesOf(remote.tagIds, tags));
    return post;
}
