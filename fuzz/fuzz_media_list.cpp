/*
 * Feeds arbitrary bytes to parseMediaList and checks every item: an id of at least 1, a source
 * URL, non-negative dimensions, and sizes of at least 1×1, each with a URL.
 */
#include "api/replyparser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReplyParser::MediaList list = ReplyParser::parseMediaList(body);
    for (const ReplyParser::MediaItem &item : list.items) {
        if (item.id < 1 || item.sourceUrl.isEmpty() || item.width < 0 || item.height < 0)
            __builtin_trap();
        for (qsizetype i = 0; i < item.sizes.size(); ++i) {
            const ReplyParser::MediaSize &made = item.sizes.at(i);
            if (made.width < 1 || made.height < 1 || made.url.isEmpty())
                __builtin_trap();
            // Sizes must come in non-decreasing area; the products are taken in 64 bits so that
            // two large int sides cannot overflow.
            if (i > 0
                && qint64(made.width) * made.height
                    < qint64(item.sizes.at(i - 1).width) * item.sizes.at(i - 1).height)
                __builtin_trap();
        }
    }
    return 0;
}
