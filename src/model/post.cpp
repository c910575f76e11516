#include "post.h"

Post::Post()
    : publishDate(QDateTime::currentDateTime())
{
}

Post::Post(int id, const QString &title, const QString &content, const QString &excerpt,
           const QDateTime &publishDate, const QString &author, PostStatus status)
    : id(id)
    , title(title)
    , content(content)
    , excerpt(excerpt)
    , publishDate(publishDate)
    , author(author)
    , status(status)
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
