/*
 * Decides, from its arguments alone, how a post's status, text and settings move between the local
 * row and the site's copy. fromSite names the site's term ids with local names. merged lays a
 * fetched copy over the stored row. answered lays the site's answer over the sent post, then hands
 * the text to OutgoingContent::keepWritersText.
 */
#include "sync/postfate.h"

#include "api/sitepost.h"
#include "sync/fetchedcontent.h"
#include "sync/outgoingcontent.h"
#include "sync/siteterms.h"

namespace PostFate {

SiteStatus statusToSend(PostStatus box, SiteStatus site)
{
    // For example, box Published with site Private sends Private, and box Draft with site Publish
    // sends Draft.
    switch (site) {
    case SiteStatus::Private:
    case SiteStatus::Future:
    case SiteStatus::Pending:
        return site;
    case SiteStatus::None:
    case SiteStatus::Publish:
    case SiteStatus::Draft:
    case SiteStatus::Trash:
        break;
    }
    // Any box status other than Published gives Draft.
    return box == PostStatus::Published ? SiteStatus::Publish : SiteStatus::Draft;
}

Post publishedByUser(Post post)
{
    post.setStatus(PostStatus::Published);
    post.setSiteStatus(SiteStatus::Publish);
    return post;
}

bool changedOnSite(const QDateTime &lastSeen, const QDateTime &siteModified)
{
    // Either time invalid gives false, as do equal times.
    return lastSeen.isValid() && siteModified.isValid() && lastSeen != siteModified;
}

Post fromSite(const ReplyParser::RemotePost &remote, const QHash<int, QString> &categoryNames,
    const QHash<int, QString> &tagNames)
{
    Post post = SitePost::toPost(remote);
    post.setCategories(SiteTerms::namesOf(remote.categoryIds, categoryNames));
    post.setTags(SiteTerms::namesOf(remote.tagIds, tagNames));
    return post;
}

Post merged(const Post &fetched, const std::optional<Post> &row)
{
    // A Markdown post keeps its Markdown; what the site changed waits for the writer.
    Post post = row ? FetchedContent::merged(*row, fetched) : fetched;
    if (row) {
        post.setId(row->getId());
        if (post.getAuthor().isEmpty())
            post.setAuthor(row->getAuthor());
        // The row's image address is kept only when the fetched post has none and the row's media
        // id is unset (negative) or equal to the site's. Any other media id means the address
        // showed another image, so it stays empty.
        if (post.getFeaturedImageUrl().isEmpty()
            && (row->getFeaturedMediaId() < 0
                || row->getFeaturedMediaId() == post.getSiteFeaturedMediaId()))
            post.setFeaturedImageUrl(row->getFeaturedImageUrl());
    }
    // Set after the check above, which still read the row's media id rather than this one.
    post.setFeaturedMediaId(post.getSiteFeaturedMediaId());
    return post;
}

Answer answered(const Post &sent, const std::optional<Post> &row,
    const ReplyParser::RemotePost &remote, const QHash<int, QString> &categoryNames,
    const QHash<int, QString> &tagNames)
{
    const Post site = fromSite(remote, categoryNames, tagNames);
    Answer answer;
    Post &post = answer.post;
    // Starts from the sent post, so each field the answer left out keeps its sent value; each step
    // below overwrites one only when the answer carried it.
    post = sent;
    post.setRemoteId(site.getRemoteId());
    if (remote.hasTitle)
        post.setTitle(site.getTitle());
    if (remote.hasContent)
        post.setContent(site.getContent());
    if (remote.hasExcerpt)
        post.setExcerpt(site.getExcerpt());
    if (remote.date.isValid() || remote.dateGmt.isValid())
        post.setPublishDate(site.getPublishDate());
    if (!remote.status.isEmpty()) {
        post.setStatus(site.getStatus());
        post.setSiteStatus(site.getSiteStatus());
    }
    // The site's change time and featured media id are taken whether or not the answer had them.
    post.setSiteModified(site.getSiteModified());
    post.setSiteFeaturedMediaId(site.getSiteFeaturedMediaId());
    if (remote.hasCategories)
        post.setCategories(site.getCategories());
    if (remote.hasTags)
        post.setTags(site.getTags());
    // The post's settings as the site holds them now (a slug made unique or made from the
    // title, say); what the answer left out stays as sent.
    if (!remote.slug.isEmpty())
        post.setSlug(site.getSlug());
    if (remote.sticky)
        post.setSticky(site.getSticky());
    if (remote.password)
        post.setPassword(site.getPassword());
    if (!remote.commentStatus.isEmpty())
        post.setCommentStatus(site.getCommentStatus());
    if (!remote.format.isEmpty())
        post.setPostFormat(site.getPostFormat());
    if (remote.hasLinks)
        post.setStickyAllowed(site.getStickyAllowed());
    if (remote.hasParent)
        post.setParentId(site.getParentId());
    if (remote.hasMenuOrder)
        post.setMenuOrder(site.getMenuOrder());
    // Author and image address come from the row, over both the sent post and the answer.
    if (row) {
        post.setId(row->getId());
        post.setAuthor(row->getAuthor());
        post.setFeaturedImageUrl(row->getFeaturedImageUrl());
    }
    // The text stays the writer's (Markdown, or what the site stripped: told, not taken).
    OutgoingContent::keepWritersText(post, sent, remote);
    // For example, sent ["A"] and an answer naming only id 12, unknown here, leave categories
    // empty but noCategories false, so the links stay. Sent with none, noCategories is true.
    answer.noCategories = post.getCategories().isEmpty()
        && (sent.getCategories().isEmpty() || (remote.hasCategories && remote.categoryIds.isEmpty()));
    answer.noTags = post.getTags().isEmpty()
        && (sent.getTags().isEmpty() || (remote.hasTags && remote.tagIds.isEmpty()));
    return answer;
}

} // namespace PostFate
