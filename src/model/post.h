#pragma once

#include "model/sitestatus.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Whether the post is out (published) or still a draft here. The store keeps the numbers.
enum class PostStatus { Draft = 0, Published = 1 };

// A blog post as the editor, the local store and the REST client exchange it.
// Categories and tags are kept by name; ids only matter inside the store and the client.
class Post
{
public:
    Post();
    Post(int idValue, const QString &titleValue, const QString &contentValue,
        const QString &excerptValue, const QDateTime &publishDateValue,
        const QString &authorValue, PostStatus statusValue);

    int getId() const { return id; }
    void setId(int value) { id = value; }

    int getRemoteId() const { return remoteId; }
    void setRemoteId(int value) { remoteId = value; }
    // 0 is not a WordPress id either, so only positive values count as a remote copy.
    bool hasRemoteId() const { return remoteId > 0; }

    int getFeaturedMediaId() const { return featuredMediaId; }
    void setFeaturedMediaId(int value) { featuredMediaId = value; }

    QString getTitle() const { return title; }
    void setTitle(const QString &value) { title = value; }

    QString getContent() const { return content; }
    void setContent(const QString &value) { content = value; }

    QString getExcerpt() const { return excerpt; }
    void setExcerpt(const QString &value) { excerpt = value; }

    QDateTime getPublishDate() const { return publishDate; }
    void setPublishDate(const QDateTime &value) { publishDate = value; }

    QString getAuthor() const { return author; }
    void setAuthor(const QString &value) { author = value; }

    PostStatus getStatus() const { return status; }
    void setStatus(PostStatus value) { status = value; }

    // Who may see the post on the site, as the site last said; None for a post the site has
    // never answered for.
    SiteStatus getSiteStatus() const { return siteStatus; }
    void setSiteStatus(SiteStatus value) { siteStatus = value; }

    // When the site last changed its copy, in UTC, as its last answer said; invalid when unknown.
    QDateTime getSiteModified() const { return siteModified; }
    void setSiteModified(const QDateTime &value) { siteModified = value; }

    // The featured image's media id on the site the last time the site said it.
    int getSiteFeaturedMediaId() const { return siteFeaturedMediaId; }
    void setSiteFeaturedMediaId(int value) { siteFeaturedMediaId = value; }

    QStringList getCategories() const { return categories; }
    void setCategories(const QStringList &value) { categories = value; }
    void addCategory(const QString &name);
    void removeCategory(const QString &name);

    QStringList getTags() const { return tags; }
    void setTags(const QStringList &value) { tags = value; }
    void addTag(const QString &name);
    void removeTag(const QString &name);

    QString getFeaturedImageUrl() const { return featuredImageUrl; }
    void setFeaturedImageUrl(const QString &value) { featuredImageUrl = value; }

private:
    int id = -1;
    int remoteId = -1;
    int featuredMediaId = -1; // -1 unknown, 0 none
    int siteFeaturedMediaId = -1;
    QString title;
    QString content;
    QString excerpt;
    QDateTime publishDate;
    QString author;
    PostStatus status = PostStatus::Draft;
    SiteStatus siteStatus = SiteStatus::None;
    QDateTime siteModified;
    QStringList categories;
    QStringList tags;
    QString featuredImageUrl;
};

// Lists of posts grow by moving their elements' bytes instead of copying each field.
Q_DECLARE_TYPEINFO(Post, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(Post)
