#include "markdown/markdownconverter.h"

#include <QCryptographicHash>

#include <limits>
#include <md4c-html.h>
#include <md4c.h>

namespace {

void appendOutput(const MD_CHAR *text, MD_SIZE size, void *userData)
{
    static_cast<QByteArray *>(userData)->append(text, qsizetype(size));
}

} // namespace

std::optional<QString> MarkdownConverter::toHtml(const QString &markdown)
{
    const QByteArray input = markdown.toUtf8();
    if (quint64(input.size()) > std::numeric_limits<MD_SIZE>::max())
        return std::nullopt;

    QByteArray output;
    // About what the HTML usually weighs against its Markdown, so that appending rarely copies.
    output.reserve(input.size() + input.size() / 4 + 64);
    const unsigned parserFlags = MD_DIALECT_GITHUB;
    // Entities go out as typed: the writer who typed &nbsp; finds &nbsp; in the site's editor,
    // not an invisible character. A byte-order mark pasted in from a file would otherwise reach
    // the site as text.
    const unsigned rendererFlags = MD_HTML_FLAG_VERBATIM_ENTITIES | MD_HTML_FLAG_SKIP_UTF8_BOM;
    if (md_html(input.constData(), MD_SIZE(input.size()), appendOutput, &output, parserFlags,
            rendererFlags)
        != 0)
        return std::nullopt;
    return QString::fromUtf8(output);
}

QByteArray MarkdownConverter::htmlHash(const QString &html)
{
    return QCryptographicHash::hash(html.toUtf8(), QCryptographicHash::Sha256).toHex();
}
