/*
 * Turns a fetched post into the row to store, and applies the writer's answer to a marked post.
 * siteEditedHtml is the mark: a null string means unmarked, and any other value, even an empty
 * one, holds the site's text. merged() builds on the fetched row and keeps the local text whenever
 * the local post is Markdown or already marked.
 */
#include "sync/fetchedcontent.h"

#include "markdown/markdownconverter.h"

Post FetchedContent::merged(const Post &local, const Post &fetched)
{
    Post merged = fetched;
    if (local.getContentFormat() != ContentFormat::Markdown) {
        merged.setContentFormat(ContentFormat::Html);
        merged.setSentHtmlHash(QByteArray());
        merged.setSiteEditedHtml(QString());
        // For example, a marked HTML post with local text A and fetched text B keeps A and stores
        // B as the mark. If B equals A, the mark stays cleared.
        if (local.hasSiteEdit() && fetched.getContent() != local.getContent()) {
            merged.setContent(local.getContent());
            merged.setSiteEditedHtml(
                fetched.getContent().isNull() ? QStringLiteral("") : fetched.getContent());
        }
        return merged;
    }
    merged.setContentFormat(ContentFormat::Markdown);
    merged.setContent(local.getContent());
    merged.setSentHtmlHash(local.getSentHtmlHash());
    // An empty sent hash means nothing was sent yet, so any fetched HTML marks the post.
    const bool unchanged = !local.getSentHtmlHash().isEmpty()
        && MarkdownConverter::htmlHash(fetched.getContent()) == local.getSentHtmlHash();
    // Null is "no mark"; an empty site text is a text the writer may still choose.
    merged.setSiteEditedHtml(unchanged      ? QString()
            : fetched.getContent().isNull() ? QStringLiteral("")
                                            : fetched.getContent());
    return merged;
}

Post FetchedContent::keepingLocalText(const Post &post)
{
    Post kept = post;
    kept.setSiteEditedHtml(QString());
    return kept;
}

Post FetchedContent::takingSiteHtml(const Post &post)
{
    // An unmarked post is returned as it is, format unchanged.
    if (!post.hasSiteEdit())
        return post;
    Post taken = post;
    taken.setContentFormat(ContentFormat::Html);
    taken.setContent(post.getSiteEditedHtml());
    // The post is HTML from now on, so no sent hash may make a later fetch look unchanged.
    taken.setSentHtmlHash(QByteArray());
    taken.setSiteEditedHtml(QString());
    return taken;
}
