/*
 * Builds Post values and keeps each post's category and tag lists free of duplicates: an addition
 * skips a name already present, and a removal drops every copy. It also maps PostType to the
 * site's word and back, and any word other than "page" reads as a post.
 */
#include "post.h"

// A new post's publish date is the current local time; every other field keeps its in-class
// default.
Post::Post()
    : publishDate(QDateTime::currentDateTime())
{
}

Post::Post(int idValue, const QString &titleValue, const QString &contentValue,
           const QString &excerptValue, const QDateTime &publishDateValue,
           const QString &authorValue, PostStatus statusValue)
    : id(idValue)
    , title(titleValue)
    , content(contentValue)
    , excerpt(excerptValue)
    , publishDate(publishDateValue)
    , author(authorValue)
    , status(statusValue)
{
}

void Post::addCategory(const QString &name)
{
    if (!categories.contains(name))
        categories.append(name);
}

void Post::removeCategory(const QString &name)
{
    categories.removeAll(name);
}

void Post::addTag(const QString &name)
{
    if (!tags.contains(name))
        tags.append(name);
}

void Post::removeTag(const QString &name)
{
    tags.removeAll(name);
}

QString postTypeWord(PostType type)
{
    return type == PostType::Page ? QStringLiteral("page") : QStringLiteral("post");
}

PostType postTypeFromWord(const QString &word)
{
    return word == QLatin1String("page") ? PostType::Page : PostType::Post;
}
