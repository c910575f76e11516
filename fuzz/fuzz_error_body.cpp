/*
 * Feeds arbitrary bytes to parseErrorBody and traps when a non-object body reports a code, a
 * message or a term id, or when the term id is negative.
 */
#include "api/replyparser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReplyParser::ErrorBody error = ReplyParser::parseErrorBody(body);
    if (!error.isObject && (error.hasCode || error.hasMessage || error.termId != 0))
        __builtin_trap();
    if (error.termId < 0)
        __builtin_trap();
    return 0;
}
