/*
 * Turns a post into what the site is sent and, once the site answers, folds that answer back into
 * the stored row while the writer's own text stays. forSite checks the post first, then makes its
 * HTML through html(). keepWritersText then fills the stored row from the sent post and the site's
 * answer. takeStoredState copies that row's settings into the editor's post.
 */
#include "sync/outgoingcontent.h"

#include "markdown/markdownconverter.h"

std::optional<QString> OutgoingContent::html(const Post &post)
{
    if (post.getContentFormat() == ContentFormat::Html)
        return post.getContent();
    return MarkdownConverter::toHtml(post.getContent());
}

std::optional<Post> OutgoingContent::forSite(const Post &post, QString *refusal)
{
    // Only posts are checked, never pages. An unset sticky counts as false and an unset password
    // as empty, so only a post that is sticky and has a non-empty password is refused, before any
    // Markdown is converted.
    if (!post.isPage() && post.getSticky().value_or(false)
        && !post.getPassword().value_or(QString()).isEmpty()) {
        *refusal = tr("置顶文章不能设置密码，站点会拒绝这次更新。请取消置顶或清除密码后再同步。");
        return std::nullopt;
    }
    const std::optional<QString> content = html(post);
    if (!content) {
        *refusal = tr("无法把Markdown内容转换为HTML，文章没有发送到站点。");
        return std::nullopt;
    }
    Post outgoing = post;
    outgoing.setContent(*content);
    return outgoing;
}

void OutgoingContent::keepWritersText(
    Post &stored, const Post &sent, const ReplyParser::RemotePost &remote)
{
    // When the Markdown no longer converts, sentHtml is empty, so any raw answer with text counts
    // as changed.
    const QString sentHtml = html(sent).value_or(QString());
    // Only the raw text is what the site keeps; a rendered one always differs.
    const bool changed = remote.hasRawContent && remote.content != sentHtml;
    stored.setContentFormat(sent.getContentFormat());
    stored.setContent(sent.getContent());
    // A Markdown post hashes the site's raw text when the answer had one, else the HTML made here;
    // an HTML post stores an empty hash.
    if (sent.getContentFormat() == ContentFormat::Markdown)
        stored.setSentHtmlHash(
            MarkdownConverter::htmlHash(remote.hasRawContent ? remote.content : sentHtml));
    else
        stored.setSentHtmlHash(QByteArray());
    // A null QString means no site edit, so a changed but null answer is stored as an empty,
    // non-null string that still marks one. For example, sent "<p>a</p><script>x</script>" and raw
    // answer "<p>a</p>" store "<p>a</p>" as the site edit.
    stored.setSiteEditedHtml(
        changed ? (remote.content.isNull() ? QStringLiteral("") : remote.content) : QString());
    // A thin or rendered answer of an HTML post: what was sent is what the site holds.
    if (sent.getContentFormat() == ContentFormat::Html && !remote.hasRawContent
        && remote.hasContent)
        stored.setContent(remote.content);
}

void OutgoingContent::takeStoredState(Post &post, const Post &stored)
{
    // Content and title are not copied: the editor's post keeps its own.
    post.setContentFormat(stored.getContentFormat());
    post.setSentHtmlHash(stored.getSentHtmlHash());
    post.setSiteEditedHtml(stored.getSiteEditedHtml());
    post.setSlug(stored.getSlug());
    post.setSticky(stored.getSticky());
    post.setPassword(stored.getPassword());
    post.setCommentStatus(stored.getCommentStatus());
    post.setPostFormat(stored.getPostFormat());
    post.setStickyAllowed(stored.getStickyAllowed());
}
