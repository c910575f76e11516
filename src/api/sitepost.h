#pragma once

#include "api/replyparser.h"
#include "model/post.h"

// How a post the site sent becomes a Post: its id the remote id, the texts as written, the
// instant the site holds (date_gmt, else its own "date"), published when the site's status is
// publish, the site's status, time of change and featured media kept. Terms are not named here:
// the client knows the site's term ids only, and whoever knows their names adds them. What the
// site left out stays empty; nothing is invented. A page is one by its "type" (which the client
// sets by the route it asked), with its parent page and order.
namespace SitePost {

Post toPost(const ReplyParser::RemotePost &remote);

} // namespace SitePost
