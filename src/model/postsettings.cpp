/*
 * Turns the post-setting enums into the words the store and the site use, and back again. Content
 * format and comment status are compared by hand. Post formats go through one table, searched in
 * order in both directions, so a format added to the enum but not to the table writes as empty and
 * reads back as Unset.
 */
#include "postsettings.h"

#include <iterator>

namespace {

struct FormatWord
{
    PostFormat format;
    const char *word;
};

// Each PostFormat except Unset appears here once; Unset has no entry, so postFormatWord returns an
// empty string for it.
constexpr FormatWord formatWords[] = {
    { PostFormat::Standard, "standard" },
    { PostFormat::Aside, "aside" },
    { PostFormat::Chat, "chat" },
    { PostFormat::Gallery, "gallery" },
    { PostFormat::Link, "link" },
    { PostFormat::Image, "image" },
    { PostFormat::Quote, "quote" },
    { PostFormat::Status, "status" },
    { PostFormat::Video, "video" },
    { PostFormat::Audio, "audio" },
};

} // namespace

namespace PostSettings {

QString contentFormatWord(ContentFormat format)
{
    return format == ContentFormat::Markdown ? QStringLiteral("markdown") : QStringLiteral("html");
}

ContentFormat contentFormatFromWord(const QString &word)
{
    return word == QLatin1String("markdown") ? ContentFormat::Markdown : ContentFormat::Html;
}

QString commentStatusWord(CommentStatus status)
{
    switch (status) {
    case CommentStatus::Open:
        return QStringLiteral("open");
    case CommentStatus::Closed:
        return QStringLiteral("closed");
    case CommentStatus::Unset:
        break;
    }
    return QString();
}

// The comparison is exact and case-sensitive, so "Open" or an empty word reads as Unset.
CommentStatus commentStatusFromWord(const QString &word)
{
    if (word == QLatin1String("open"))
        return CommentStatus::Open;
    if (word == QLatin1String("closed"))
        return CommentStatus::Closed;
    return CommentStatus::Unset;
}

QString postFormatWord(PostFormat format)
{
    for (const FormatWord &entry : formatWords) {
        if (entry.format == format)
            return QLatin1String(entry.word);
    }
    return QString();
}

PostFormat postFormatFromWord(const QString &word)
{
    for (const FormatWord &entry : formatWords) {
        if (word == QLatin1String(entry.word))
            return entry.format;
    }
    return PostFormat::Unset;
}

} // namespace PostSettings
