#pragma once

#include "api/replyparser.h"
#include "model/post.h"

#include <QCoreApplication>
#include <QString>

#include <optional>

// What goes to the site as a post's content, and what stays here once the site has answered.
// The site only ever gets HTML: a Markdown post's HTML is made from its Markdown each time it is
// sent, and the Markdown stays the post's text here. Pure functions, no store and no network.
class OutgoingContent final
{
    Q_DECLARE_TR_FUNCTIONS(OutgoingContent)

public:
    OutgoingContent() = delete;

    // The HTML the site gets for the post: its content as written for an HTML post, made from
    // the Markdown for a Markdown one. No value when the Markdown could not be converted; then
    // nothing must be sent.
    static std::optional<QString> html(const Post &post);
    // The post as it goes to the site: with html() as its content. No value when it must not
    // go, and then refusal says why in the user's words: the Markdown could not be converted,
    // or the post is both sticky and password-protected (the site refuses that with 400 and
    // drops every other change of the request).
    static std::optional<Post> forSite(const Post &post, QString *refusal);

    // The row to store once the site answered a send of sent; stored is the site's version.
    // The writer's own text stays: a Markdown post keeps its Markdown and learns the hash of the
    // HTML the site now holds. When the site keeps another text than the HTML it was sent (it
    // strips <script> and <iframe> for users who may not post unfiltered HTML), the site's text
    // is kept beside the writer's as a site edit, for the writer to take or leave.
    static void keepWritersText(
        Post &stored, const Post &sent, const ReplyParser::RemotePost &remote);
    // What the editor's post learns from its row as stored after a send.
    static void takeStoredState(Post &post, const Post &stored);
};
