#include "api/sitepost.h"

Post SitePost::toPost(const ReplyParser::RemotePost &remote)
{
    // "date" is the site's own wall-clock time; "date_gmt" the instant (null for a draft that
    // has no date of its own yet).
    const QDateTime date = remote.dateGmt.isValid() ? remote.dateGmt.toLocalTime() : remote.date;
    const SiteStatus status = siteStatusFromWord(remote.status);
    Post post(-1, remote.title, remote.content, remote.excerpt, date, remote.authorName,
        status == SiteStatus::Publish ? PostStatus::Published : PostStatus::Draft);
    post.setRemoteId(remote.id);
    post.setSiteStatus(status);
    post.setSiteModified(remote.modifiedGmt);
    post.setSiteFeaturedMediaId(remote.featuredMedia);
    post.setSlug(remote.slug);
    post.setSticky(remote.sticky);
    post.setPassword(remote.password);
    post.setCommentStatus(PostSettings::commentStatusFromWord(remote.commentStatus));
    post.setPostFormat(PostSettings::postFormatFromWord(remote.format));
    post.setStickyAllowed(remote.stickyAllowed);
    post.setType(postTypeFromWord(remote.type));
    post.setParentId(remote.parent);
    post.setMenuOrder(remote.menuOrder);
    return post;
}
