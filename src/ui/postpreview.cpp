#include "ui/postpreview.h"

#include "markdown/markdownconverter.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

Q_LOGGING_CATEGORY(lcPreview, "quillmate.ui")

namespace {

// Whether a chunk of content opens with an element the site keeps as it is instead of
// putting it into a paragraph.
bool startsWithBlock(const QString &chunk)
{
    static const QRegularExpression block(
        QStringLiteral("^<(?:p|div|h[1-6]|ul|ol|li|dl|pre|blockquote|table|figure|hr|section|"
                       "article|aside|header|footer|nav|address|details|form|iframe|video|audio|"
                       "!--)(?:[\\s>/]|$)"),
        QRegularExpression::CaseInsensitiveOption);
    return block.match(chunk).hasMatch();
}

void addParagraphs(const QString &text, QStringList &blocks)
{
    static const QRegularExpression blankLine(QStringLiteral("\\n[ \\t]*\\n"));
    const QStringList chunks = text.split(blankLine, Qt::SkipEmptyParts);
    for (const QString &raw : chunks) {
        const QString chunk = raw.trimmed();
        if (chunk.isEmpty())
            continue;
        if (startsWithBlock(chunk)) {
            blocks << chunk;
            continue;
        }
        QString paragraph = chunk;
        paragraph.replace(QLatin1String("\n"), QLatin1String("<br />\n"));
        blocks << QLatin1String("<p>") + paragraph + QLatin1String("</p>");
    }
}

QString withParagraphs(const QString &content)
{
    // Code keeps its blank lines and line breaks, as the site keeps a <pre> block whole.
    static const QRegularExpression preformatted(QStringLiteral("<pre(?:\\s[^>]*)?>.*?</pre>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString text = content;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (text.contains(QLatin1String("<!-- wp:")))
        return text;

    QStringList blocks;
    qsizetype from = 0;
    for (auto matches = preformatted.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        addParagraphs(text.mid(from, match.capturedStart() - from), blocks);
        // The line break that ends the last line of code would show as one more, empty line.
        static const QRegularExpression lastBreak(
            QStringLiteral("\\n((?:</code>)?</pre>)$"), QRegularExpression::CaseInsensitiveOption);
        blocks << match.captured().replace(lastBreak, QStringLiteral("\\1"));
        from = match.capturedEnd();
    }
    addParagraphs(text.mid(from), blocks);
    // Joined, not ended, by line breaks: one after the last block would show as a space.
    return blocks.join(QLatin1Char('\n'));
}

} // namespace

PostPreview::PostPreview(QWidget *parent)
    : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("postPreview"));
    // A click on a link would otherwise try to open it inside the preview.
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

void PostPreview::showPost(const QString &title, const QString &content, ContentFormat format)
{
    setHtml(html(title, content, format));
}

QString PostPreview::html(const QString &title, const QString &content, ContentFormat format)
{
    const QString heading = title.trimmed().isEmpty()
        ? QStringLiteral("<h1 style=\"color: gray;\">%1</h1>").arg(tr("（无标题）"))
        : QStringLiteral("<h1>%1</h1>").arg(title);
    // Made from Markdown, every block starts with its tag, and a code block is kept whole.
    const QString body = withParagraphs(format == ContentFormat::Markdown
            ? MarkdownConverter::toHtml(content).value_or(QString())
            : content);
    return body.isEmpty() ? heading : heading + QLatin1Char('\n') + body;
}

QVariant PostPreview::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource && images) {
        const QImage image = images(name);
        if (!image.isNull())
            return image;
    }
    // QTextBrowser would read a local file the content names; a remote address it would not
    // fetch, but nothing is fetched here on purpose, whatever the address.
    qCDebug(lcPreview) << "预览不加载资源：" << name.toDisplayString().left(200);
    return {};
}
