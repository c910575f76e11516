#include "ui/contentquestions.h"

#include "storage/databasemanager.h"
#include "sync/fetchedcontent.h"
#include "sync/outgoingcontent.h"
#include "sync/removedmarkup.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace {

// The most of each removed piece a box shows; a long script would push the buttons off screen.
constexpr int pieceLength = 200;

std::optional<Post> ask(QWidget *parent, const Post &post, const QString &title, QString text)
{
    const bool markdown = post.getContentFormat() == ContentFormat::Markdown;
    text += ContentQuestions::removedText(post);
    text += markdown ? ContentQuestions::tr("\n\n保留本地的Markdown（下次同步时覆盖站点上的内容），"
                                            "还是改用站点上的HTML？改用后这篇文章将按HTML编辑。")
                     : ContentQuestions::tr("\n\n保留本地的内容（下次同步时覆盖站点上的内容），"
                                            "还是改用站点上的版本？");
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // The removed pieces are markup themselves, to be read, not rendered.
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(ContentQuestions::tr("改用站点上的版本"));
    box.button(QMessageBox::No)
        ->setText(markdown ? ContentQuestions::tr("保留本地Markdown")
                           : ContentQuestions::tr("保留本地内容"));
    box.setEscapeButton(QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    const bool takeSite = box.exec() == QMessageBox::Yes;

    DatabaseManager *store = DatabaseManager::instance();
    Post answered
        = takeSite ? FetchedContent::takingSiteHtml(post) : FetchedContent::keepingLocalText(post);
    // Kept here, the local text must reach the site at the next sync and no fetch may
    // replace it before: the mark goes in the same write as the answer. The post is stored
    // already, so it stays in its own site.
    DatabaseManager::PostSave also;
    if (!takeSite)
        also.unsent = true;
    if (!store->savePost(store->siteOfPost(answered.getId()), answered, also)) {
        QMessageBox::warning(parent, ContentQuestions::tr("保存失败"),
            ContentQuestions::tr("无法保存您的选择。请稍后再试。"));
        return std::nullopt;
    }
    return store->getPostById(answered.getId());
}

} // namespace

QString ContentQuestions::removedText(const Post &post)
{
    const RemovedMarkup::Result result = RemovedMarkup::between(
        OutgoingContent::html(post).value_or(QString()), post.getSiteEditedHtml());
    QString text;
    if (!result.removed.isEmpty()) {
        text += tr("\n\n站点上的版本少了这些内容：");
        for (const QString &piece : result.removed)
            text += QStringLiteral("\n  ")
                + (piece.size() > pieceLength ? piece.left(pieceLength) + QStringLiteral("…")
                                              : piece);
    }
    if (result.otherChanges)
        text += tr("\n\n站点上的版本还有其他改动。");
    return text;
}

Post ContentQuestions::settleOnOpening(QWidget *parent, const Post &post)
{
    if (post.getId() < 1 || !post.hasSiteEdit())
        return post;
    const QString text = post.getContentFormat() == ContentFormat::Markdown
        ? tr("文章“%1”在站点上被修改过，站点上的HTML与上次从这里发送的不同。"
             "羽笺不会把HTML转换回Markdown。")
              .arg(post.getTitle())
        : tr("文章“%1”在站点上的内容与本地不同。").arg(post.getTitle());
    return ask(parent, post, tr("站点上的内容已更改"), text).value_or(post);
}

std::optional<Post> ContentQuestions::settleAfterSend(QWidget *parent, const Post &stored)
{
    if (stored.getId() < 1 || !stored.hasSiteEdit())
        return std::nullopt;
    return ask(parent, stored, tr("站点修改了文章内容"),
        tr("站点保存的内容与发送的不同：没有“unfiltered_html”权限的用户发送的<script>和"
           "<iframe>等内容会被站点删除。"));
}
