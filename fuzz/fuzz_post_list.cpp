/*
 * Feeds arbitrary bytes to parsePostList and traps on any post with an id below 1, a negative
 * featured media or author, or a term id below 1, and on posts returned alongside a problem.
 */
#include "api/replyparser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy, as the client holds the reply's bytes.
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReplyParser::PostList list = ReplyParser::parsePostList(body);
    for (const ReplyParser::RemotePost &post : list.posts) {
        if (post.id < 1 || post.featuredMedia < 0 || post.authorId < 0)
            __builtin_trap();
        // Categories and tags are checked together through one concatenated list.
        for (const int id : post.categoryIds + post.tagIds) {
            if (id < 1)
                __builtin_trap();
        }
    }
    if (list.problem != ReplyParser::Problem::None && !list.posts.isEmpty())
        __builtin_trap();
    return 0;
}
