#pragma once

#include "api/replyparser.h"
#include "model/post.h"
#include "model/sitestatus.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

// What becomes of a post between this computer and its site: the status a send asks for, the
// post a fetched or answered copy of the site makes, what a change on the site means. Pure
// functions of their arguments (no store, no network, no log), so that each rule is decided
// here once and the engine and the window only apply it.
namespace PostFate {

// The status a send asks the site for. The draft box decides (ticked: draft, new or on the
// site; cleared: publish), except that who may see a post the site holds as private, scheduled
// or pending is the site's to keep: such a post goes back as it is, unless the user publishes
// it (publishedByUser()).
SiteStatus statusToSend(PostStatus box, SiteStatus site);
// The post as the user's 发布 leaves it: published here, and published is what the site is to
// hold.
Post publishedByUser(Post post);

// Whether the site's copy changed after this computer last saw it (lastSeen, the site's time
// of its last change as this computer stored it): then sending would overwrite someone's
// work. Without a time on either side there is nothing to compare.
bool changedOnSite(const QDateTime &lastSeen, const QDateTime &siteModified);

// A post the site sent, as a Post: its id becomes the remote id, the text is as written, the
// date is the instant the site holds (date_gmt, else its local "date"), published when the
// site's status is publish, and its terms are named by the names this computer holds for the
// site's term ids (categoryNames, tagNames), ids named nowhere here left out. What the site
// left out stays empty.
Post fromSite(const ReplyParser::RemotePost &remote, const QHash<int, QString> &categoryNames,
    const QHash<int, QString> &tagNames);

// A fetched post over its stored row (row: nullopt when the site's post is new here). The site
// sends its author as a number and the featured image as a media id: the row's author name
// and image address stay unless the site sent its own, the address only while it belongs to
// the media id it was shown for.
Post merged(const Post &fetched, const std::optional<Post> &row);

// What the store keeps of the site's answer to a sent post.
struct Answer
{
    Post post; // the row to store (id: the sent post's, -1 for one never stored)
    // The post has no categories (tags) left: their links go. An empty list alone does not say
    // that, since an answer naming only terms unknown here names none.
    bool noCategories = false;
    bool noTags = false;
};
// The site's answer to sent, over the post's row (row: its stored row now, nullopt for a post
// never stored). What the answer holds is the site's version (the post's settings and a page's
// place included); what it left out is what was sent. The answer carries neither the author's name nor the image address: those stay the
// row's (or the sent post's).
Answer answered(const Post &sent, const std::optional<Post> &row,
    const ReplyParser::RemotePost &remote, const QHash<int, QString> &categoryNames,
    const QHash<int, QString> &tagNames);

} // namespace PostFate
