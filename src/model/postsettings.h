#pragma once

#include <QString>

// The two kinds of "format" a post has are kept apart by name: ContentFormat is how the writer
// writes the content here (HTML or Markdown; the site only ever sees HTML), PostFormat is
// WordPress's post format (standard, aside, gallery, …), a setting of the post on the site.

enum class ContentFormat { Html, Markdown };

// Whether readers may comment. Unset leaves the site's default for new posts.
enum class CommentStatus { Unset, Open, Closed };

// WordPress's post formats. Unset: never chosen here nor told by the site.
enum class PostFormat {
    Unset,
    Standard,
    Aside,
    Chat,
    Gallery,
    Link,
    Image,
    Quote,
    Status,
    Video,
    Audio,
};

// The words the store and the site use for these; unknown words read as Unset (or Html).
namespace PostSettings {

QString contentFormatWord(ContentFormat format);
ContentFormat contentFormatFromWord(const QString &word);

QString commentStatusWord(CommentStatus status); // empty for Unset
CommentStatus commentStatusFromWord(const QString &word);

QString postFormatWord(PostFormat format); // empty for Unset
PostFormat postFormatFromWord(const QString &word);

} // namespace PostSettings
