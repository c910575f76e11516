#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

// Colours the content box: HTML (tags, attributes, entities, comments, with the block editor's
// "<!-- wp:" comments dimmed so that the text between them stands out) or Markdown (headings,
// emphasis, links, inline code and fenced code, plus the HTML written inside it).
//
// Qt calls highlightBlock() only for the blocks an edit touched and for the ones after them
// whose starting state changed, so typing in a long post costs one line. The scanning of a line
// is linear in its length, whatever it holds: a pasted line of 100,000 '*' or '[' included.
class ContentHighlighter final : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    enum class Mode { Html, Markdown };

    // What a stretch of text was recognised as; every format carries it under roleProperty.
    enum class Role {
        Tag = 1,
        AttributeName,
        AttributeValue,
        Entity,
        Comment,
        Heading,
        Emphasis,
        Strong,
        Strikethrough,
        Link,
        Code,
    };
    static constexpr int roleProperty = QTextFormat::UserProperty + 1;

    explicit ContentHighlighter(QTextDocument *document, Mode mode = Mode::Html);

    Mode mode() const { return currentMode; }
    // Re-colours the whole document when the mode changes.
    void setMode(Mode mode);

protected:
    void highlightBlock(const QString &text) override;

private:
    int scanHtml(const QString &text, int from, int state);
    int scanTag(const QString &text, int &position, int state);
    void highlightMarkdown(const QString &text, int state);
    void markInlineMarkdown(const QString &text);
    void mark(int start, int length, Role role);

    Mode currentMode;
    QTextCharFormat formats[int(Role::Code) + 1];
};
