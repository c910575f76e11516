#include "markdown/markdownconverter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString markdown
        = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> html = MarkdownConverter::toHtml(markdown);
    // Only running out of memory may stop the converter, and these inputs are small.
    if (!html)
        __builtin_trap();
    // Text goes out escaped: what came in as '<' without markup after it is never a raw '<'
    // followed by a space.
    if (!markdown.contains(QLatin1Char('<')) && html->contains(QLatin1String("< ")))
        __builtin_trap();
    if (MarkdownConverter::htmlHash(*html).size() != 64)
        __builtin_trap();
    return 0;
}
