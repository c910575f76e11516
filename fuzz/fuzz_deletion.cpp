/*
 * Feeds arbitrary bytes as a reply body to parseDeletion and traps if the parsed previous id is
 * ever negative.
 */
#include "api/replyparser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReplyParser::Deletion deletion = ReplyParser::parseDeletion(body);
    if (deletion.previousId < 0)
        __builtin_trap();
    return 0;
}
