#include "api/replyparser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReplyParser::PostObject result = ReplyParser::parsePost(body);
    // A post is only ever read with a usable id: a thin answer must not pass for one.
    if (result.problem == ReplyParser::Problem::None && result.post.id < 1)
        __builtin_trap();
    if (result.problem != ReplyParser::Problem::None && result.post.id != 0)
        __builtin_trap();
    return 0;
}
