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
    if (post.getSticky().value_or(false) && !post.getPassword().value_or(QString()).isEmpty()) {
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
    stored.setContentFormat(sent.getContentFormat());
    stored.setSiteEditedHtml(QString());
    if (sent.getContentFormat() == ContentFormat::Markdown) {
        // What the site holds now, even when it changed what it got: a later fetch that brings
        // the same HTML back is no edit on the site.
        const QString held = remote.hasContent ? remote.content : html(sent).value_or(QString());
        stored.setContent(sent.getContent());
        stored.setSentHtmlHash(MarkdownConverter::htmlHash(held));
        return;
    }
    stored.setSentHtmlHash(QByteArray());
    if (remote.hasContent && remote.content != sent.getContent())
        stored.setContent(sent.getContent());
}
