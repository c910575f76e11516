/*
 * Feeds arbitrary bytes to parseMedia and traps when a result without a problem has no URL, or
 * when an id other than -1 is below 1.
 */
#include "api/replyparser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReplyParser::Media media = ReplyParser::parseMedia(body);
    if (media.problem == ReplyParser::Problem::None && media.url.isEmpty())
        __builtin_trap();
    if (media.id != -1 && media.id < 1)
        __builtin_trap();
    return 0;
}
