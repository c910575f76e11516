#include "sync/removedmarkup.h"

namespace {

// Where the tag (or comment) that starts at from ends, one past its '>'; -1 when text starts
// there or the tag is never closed.
qsizetype tagEnd(const QString &text, qsizetype from)
{
    if (from >= text.size() || text.at(from) != QLatin1Char('<'))
        return -1;
    if (QStringView(text).mid(from).startsWith(QLatin1String("<!--"))) {
        const qsizetype close = text.indexOf(QLatin1String("-->"), from + 4);
        return close < 0 ? -1 : close + 3;
    }
    const qsizetype close = text.indexOf(QLatin1Char('>'), from + 1);
    return close < 0 ? -1 : close + 1;
}

// The element name of a tag: "a" for <a href="…"> and for </a>.
QStringView tagName(QStringView tag)
{
    qsizetype start = 1;
    if (start < tag.size() && tag.at(start) == QLatin1Char('/'))
        ++start;
    qsizetype end = start;
    while (end < tag.size() && tag.at(end).isLetterOrNumber())
        ++end;
    return tag.mid(start, end - start);
}

} // namespace

RemovedMarkup::Result RemovedMarkup::between(const QString &sent, const QString &kept)
{
    Result result;
    QString piece; // tags removed one after the other make one piece
    const auto endPiece = [&result, &piece] {
        if (piece.trimmed().isEmpty()) {
            if (!piece.isEmpty())
                result.otherChanges = true;
        } else {
            result.removed.append(piece.trimmed());
        }
        piece.clear();
    };

    qsizetype i = 0; // in sent
    qsizetype j = 0; // in kept
    while (i < sent.size()) {
        // Nothing of what the site kept is left: the rest of what was sent went.
        if (j >= kept.size()) {
            piece += QStringView(sent).mid(i);
            break;
        }
        const qsizetype sentTag = tagEnd(sent, i);
        if (sentTag < 0) {
            // Text: the filter keeps it; white space alone may go between removed tags.
            if (sent.at(i) == kept.at(j)) {
                endPiece();
                ++i;
                ++j;
            } else if (sent.at(i).isSpace()) {
                piece += sent.at(i);
                ++i;
            } else {
                result.otherChanges = true;
                break;
            }
            continue;
        }
        const QStringView tag = QStringView(sent).mid(i, sentTag - i);
        const qsizetype keptTag = tagEnd(kept, j);
        const QStringView other
            = keptTag < 0 ? QStringView() : QStringView(kept).mid(j, keptTag - j);
        if (tag == other) {
            endPiece();
            i = sentTag;
            j = keptTag;
            continue;
        }
        if (!other.isEmpty() && !tagName(tag).isEmpty() && tagName(tag) == tagName(other)) {
            // The same element with attributes taken out, such as onclick.
            endPiece();
            qsizetype front = 0;
            while (front < other.size() && tag.at(front) == other.at(front))
                ++front;
            qsizetype back = 0;
            while (back < other.size() - front
                && tag.at(tag.size() - 1 - back) == other.at(other.size() - 1 - back))
                ++back;
            if (front + back == other.size())
                result.removed.append(
                    tag.mid(front, tag.size() - front - back).trimmed().toString());
            else
                result.otherChanges = true;
            i = sentTag;
            j = keptTag;
            continue;
        }
        piece += tag;
        i = sentTag;
    }
    endPiece();
    if (j < kept.size())
        result.otherChanges = true;
    return result;
}
