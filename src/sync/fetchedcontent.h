#pragma once

#include "model/post.h"

// The way back from the site for a post written in Markdown. The site only has the HTML made
// from it, and HTML is never turned back into Markdown here: a fetch keeps the Markdown, and
// when the site's HTML is not the one last sent (someone edited the post there), the post is
// marked and the writer chooses between the two. An HTML post is marked the same way when the
// site kept another text than it was sent (see OutgoingContent), and stays so until the writer
// chooses. Pure functions, no store and no network.
class FetchedContent final
{
public:
    FetchedContent() = delete;

    // The row to store for fetched, the site's version of the stored post local. An unmarked
    // HTML post takes the site's content as it is; a marked one keeps its text, and the site's
    // text as the mark unless the two are the same now. A Markdown post keeps its Markdown;
    // when the site's HTML differs from the HTML last sent (or nothing was sent yet), the
    // site's HTML is kept beside it, as the mark that asks the writer.
    static Post merged(const Post &local, const Post &fetched);

    // The writer's two answers for a marked post. Keeping the local text drops the site's
    // (the next send overwrites the site's copy); taking the site's HTML makes the post an
    // HTML post with that content.
    static Post keepingLocalText(const Post &post);
    static Post takingSiteHtml(const Post &post);
};
