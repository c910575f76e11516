#include "api/replyparser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray header(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<int> pages = ReplyParser::parsePageCount(header);
    // Either a count the fetch may follow, or none at all: never a lie believed.
    if (pages && (*pages < 1 || *pages > ReplyParser::maxPages))
        __builtin_trap();
    return 0;
}
