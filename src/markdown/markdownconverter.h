#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A post written in Markdown is kept and edited as Markdown; the site only ever sees HTML, made
// from it here when the post is sent or previewed. Nothing here turns HTML back into Markdown.
// Pure functions: no network, store, log or translation, so any input can be fuzzed.
class MarkdownConverter final
{
public:
    MarkdownConverter() = delete;

    // CommonMark with GitHub's additions: tables, ~~strikethrough~~, task lists ("- [x]") and
    // bare web and e-mail addresses as links. HTML written inside the Markdown goes through as
    // written, as the writer meant it. Input and output are whole Unicode texts (UTF-8 on the
    // way through md4c). No value only when the converter could not finish, which happens when
    // memory runs out or the text is over 4 GB as UTF-8; then nothing must be sent.
    static std::optional<QString> toHtml(const QString &markdown);

    // The SHA-256 of the HTML's UTF-8 bytes, as 64 lower-case hex digits. Kept for the HTML last
    // sent for a Markdown post, so that a fetch can tell whether the site's copy is still what
    // was made here, byte for byte.
    static QByteArray htmlHash(const QString &html);
};
