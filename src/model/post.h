#pragma once

#include "model/postsettings.h"
#include "model/sitestatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// Whether the post is out (published) or still a draft here. The store keeps the numbers.
enum class PostStatus { Draft = 0, Published = 1 };

// What WordPress keeps the item as: a blog post, or a page (no categories, tags, sticky or
// format; a parent page and an order instead). The two live in lists of their own.
enum class PostType { Post, Page };

// The site's word for the type ("post", "page"), which the store keeps too; anything else is a
// post.
QString postTypeWord(PostType type);
PostType postTypeFromWord(const QString &word);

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

    PostType getType() const { return type; }
    void setType(PostType value) { type = value; }
    bool isPage() const { return type == PostType::Page; }

    // A page's parent page by the site's id of it, 0 for none.
    int getParentId() const { return parentId; }
    void setParentId(int value) { parentId = value; }

    // Where a page goes among its siblings in the site's menus (WordPress's menu_order).
    int getMenuOrder() const { return menuOrder; }
    void setMenuOrder(int value) { menuOrder = value; }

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

    // How the content is written here; a Markdown post goes to the site as HTML made from it.
    ContentFormat getContentFormat() const { return contentFormat; }
    void setContentFormat(ContentFormat value) { contentFormat = value; }

    // For a Markdown post: the SHA-256 (hex) of the HTML the site held after the last send, so
    // that a fetch can tell whether the site's copy was edited there since.
    QByteArray getSentHtmlHash() const { return sentHtmlHash; }
    void setSentHtmlHash(const QByteArray &value) { sentHtmlHash = value; }

    // For a Markdown post edited on the site: the site's HTML, kept until the writer chooses
    // between it and the local Markdown. Null when there is nothing to choose.
    QString getSiteEditedHtml() const { return siteEditedHtml; }
    void setSiteEditedHtml(const QString &value) { siteEditedHtml = value; }
    bool hasSiteEdit() const { return !siteEditedHtml.isNull(); }

    // The post's settings on the site. Each one unset (empty, nullopt, Unset) is left out of
    // what is sent, so that the site keeps its own value or default.
    QString getSlug() const { return slug; }
    void setSlug(const QString &value) { slug = value; }

    std::optional<bool> getSticky() const { return sticky; }
    void setSticky(std::optional<bool> value) { sticky = value; }

    // An empty password removes the site's one; nullopt leaves it.
    std::optional<QString> getPassword() const { return password; }
    void setPassword(const std::optional<QString> &value) { password = value; }

    CommentStatus getCommentStatus() const { return commentStatus; }
    void setCommentStatus(CommentStatus value) { commentStatus = value; }

    PostFormat getPostFormat() const { return postFormat; }
    void setPostFormat(PostFormat value) { postFormat = value; }

    // Whether the site lets this user make posts sticky, as it last said.
    bool getStickyAllowed() const { return stickyAllowed; }
    void setStickyAllowed(bool value) { stickyAllowed = value; }

private:
    int id = -1;
    PostType type = PostType::Post;
    int parentId = 0;
    int menuOrder = 0;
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
    ContentFormat contentFormat = ContentFormat::Html;
    QByteArray sentHtmlHash;
    QString siteEditedHtml;
    QString slug;
    std::optional<bool> sticky;
    std::optional<QString> password;
    CommentStatus commentStatus = CommentStatus::Unset;
    PostFormat postFormat = PostFormat::Unset;
    bool stickyAllowed = false;
};

// Lists of posts grow by moving their elements' bytes instead of copying each field.
Q_DECLARE_TYPEINFO(Post, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(Post)
