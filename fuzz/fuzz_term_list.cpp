#include "api/replyparser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReplyParser::TermList list = ReplyParser::parseTermList(body);
    for (const ReplyParser::RemoteTerm &term : list.terms) {
        if (term.id < 1)
            __builtin_trap();
    }
    // The character references are read on their own too: names come from anywhere.
    const QString name = ReplyParser::termNameAsWritten(QString::fromUtf8(body));
    if (name.size() > QString::fromUtf8(body).size())
        __builtin_trap();
    return 0;
}
