#include "ui/contenthighlighter.h"

#include <QColor>
#include <QFont>
#include <QTextDocument>
#include <QVector>

#include <algorithm>

namespace {

// A block's state says what its last line left open. Fences keep the marker's character and
// length, so that only a marker of the same kind, at least as long, closes them.
enum State {
    Normal = -1, // also what Qt reports for the first block
    InComment = 1,
    InTag = 2,
    InDoubleQuotedValue = 3,
    InSingleQuotedValue = 4,
    FenceBase = 16, // + 2 * marker length + (1 for '~')
};

bool isFence(int state)
{
    return state >= FenceBase;
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')
        || c == QLatin1Char(':') || c == QLatin1Char('.');
}

bool isHexDigit(QChar c)
{
    return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The length of an entity (&amp; &#60; &#x3C;) starting at position, 0 when there is none.
int entityLength(const QString &text, int position)
{
    const int size = int(text.size());
    int end = position + 1;
    const int limit = std::min(size, position + 33);
    if (end < size && text.at(end) == QLatin1Char('#')) {
        ++end;
        const bool hex
            = end < size && (text.at(end) == QLatin1Char('x') || text.at(end) == QLatin1Char('X'));
        if (hex)
            ++end;
        const int digits = end;
        while (end < limit && (hex ? isHexDigit(text.at(end)) : text.at(end).isDigit()))
            ++end;
        if (end == digits)
            return 0;
    } else {
        while (end < limit && text.at(end).isLetterOrNumber() && text.at(end).unicode() < 128)
            ++end;
        if (end == position + 1)
            return 0;
    }
    return end < size && text.at(end) == QLatin1Char(';') ? end + 1 - position : 0;
}

int runLength(const QString &text, int position)
{
    const QChar c = text.at(position);
    int end = position;
    while (end < text.size() && text.at(end) == c)
        ++end;
    return end - position;
}

// Up to three spaces, then position of the first other character.
int indentEnd(const QString &text)
{
    int position = 0;
    while (position < 3 && position < text.size() && text.at(position) == QLatin1Char(' '))
        ++position;
    return position;
}

bool isBlank(const QString &text, int from)
{
    for (int i = from; i < text.size(); ++i) {
        if (!text.at(i).isSpace())
            return false;
    }
    return true;
}

} // namespace

ContentHighlighter::ContentHighlighter(QTextDocument *document, Mode mode)
    : QSyntaxHighlighter(document)
    , currentMode(mode)
{
    auto make = [this](Role role, const QColor &colour) -> QTextCharFormat & {
        QTextCharFormat &format = formats[int(role)];
        format.setProperty(roleProperty, int(role));
        if (colour.isValid())
            format.setForeground(colour);
        return format;
    };
    make(Role::Tag, QColor(0x1f, 0x4e, 0x9c));
    make(Role::AttributeName, QColor(0x8a, 0x4b, 0x08));
    make(Role::AttributeValue, QColor(0x2e, 0x7d, 0x32));
    make(Role::Entity, QColor(0xa0, 0x32, 0x7d));
    // Dimmed, so that the writer's own text between block comments is what stands out.
    make(Role::Comment, QColor(0x9e, 0x9e, 0x9e));
    make(Role::Heading, QColor(0x1f, 0x4e, 0x9c)).setFontWeight(QFont::Bold);
    make(Role::Emphasis, QColor()).setFontItalic(true);
    make(Role::Strong, QColor()).setFontWeight(QFont::Bold);
    make(Role::Strikethrough, QColor()).setFontStrikeOut(true);
    QTextCharFormat &link = make(Role::Link, QColor(0x15, 0x65, 0xc0));
    link.setFontUnderline(true);
    QTextCharFormat &code = make(Role::Code, QColor(0x6d, 0x4c, 0x41));
    code.setFontFixedPitch(true);
    code.setFontFamilies({ QStringLiteral("monospace") });
}

void ContentHighlighter::setMode(Mode mode)
{
    if (mode == currentMode)
        return;
    currentMode = mode;
    rehighlight();
}

void ContentHighlighter::mark(int start, int length, Role role)
{
    if (length > 0)
        setFormat(start, length, formats[int(role)]);
}

void ContentHighlighter::highlightBlock(const QString &text)
{
    const int state = previousBlockState();
    if (currentMode == Mode::Markdown) {
        highlightMarkdown(text, state);
        return;
    }
    // A fence state left over from Markdown mode means nothing in HTML.
    setCurrentBlockState(scanHtml(text, 0, isFence(state) ? Normal : state));
}

// Colours HTML from position on, starting in state; returns the state at the end of the line.
int ContentHighlighter::scanHtml(const QString &text, int from, int state)
{
    const int size = int(text.size());
    int i = from;
    while (i < size) {
        if (state == InComment) {
            const int end = int(text.indexOf(QLatin1String("-->"), i));
            if (end < 0) {
                mark(i, size - i, Role::Comment);
                return InComment;
            }
            mark(i, end + 3 - i, Role::Comment);
            i = end + 3;
            state = Normal;
            continue;
        }
        if (state != Normal) {
            state = scanTag(text, i, state);
            continue;
        }
        const QChar c = text.at(i);
        if (c == QLatin1Char('&')) {
            const int length = entityLength(text, i);
            mark(i, length, Role::Entity);
            i += std::max(length, 1);
            continue;
        }
        if (c != QLatin1Char('<') || i + 1 >= size) {
            ++i;
            continue;
        }
        if (QStringView(text).mid(i, 4) == QLatin1String("<!--")) {
            mark(i, 4, Role::Comment);
            i += 4;
            state = InComment;
            continue;
        }
        const QChar next = text.at(i + 1);
        if (!next.isLetter() && next != QLatin1Char('/') && next != QLatin1Char('!')
            && next != QLatin1Char('?')) {
            ++i; // "a < b" is text
            continue;
        }
        int end = i + 2;
        while (end < size && isNameChar(text.at(end)))
            ++end;
        mark(i, end - i, Role::Tag);
        i = end;
        state = InTag;
    }
    return state;
}

// Colours the inside of a tag from position on, up to and including its '>'; returns the state
// after what it consumed and leaves position there.
int ContentHighlighter::scanTag(const QString &text, int &position, int state)
{
    const int size = int(text.size());
    bool afterEquals = false;
    while (position < size) {
        if (state == InDoubleQuotedValue || state == InSingleQuotedValue) {
            const QChar quote = QLatin1Char(state == InDoubleQuotedValue ? '"' : '\'');
            const int end = int(text.indexOf(quote, position));
            if (end < 0) {
                mark(position, size - position, Role::AttributeValue);
                position = size;
                return state;
            }
            mark(position, end + 1 - position, Role::AttributeValue);
            position = end + 1;
            state = InTag;
            afterEquals = false;
            continue;
        }
        const QChar c = text.at(position);
        if (c == QLatin1Char('>')) {
            mark(position, 1, Role::Tag);
            ++position;
            return Normal;
        }
        if (c == QLatin1Char('/') && position + 1 < size
            && text.at(position + 1) == QLatin1Char('>')) {
            mark(position, 2, Role::Tag);
            position += 2;
            return Normal;
        }
        if (c == QLatin1Char('<'))
            return Normal; // an unfinished tag; the next one starts here
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            mark(position, 1, Role::AttributeValue);
            ++position;
            state = c == QLatin1Char('"') ? InDoubleQuotedValue : InSingleQuotedValue;
            continue;
        }
        if (c.isSpace() || c == QLatin1Char('=')) {
            afterEquals = c == QLatin1Char('=') || (afterEquals && c.isSpace());
            ++position;
            continue;
        }
        int end = position;
        while (end < size) {
            const QChar d = text.at(end);
            if (d.isSpace() || d == QLatin1Char('>') || d == QLatin1Char('=')
                || d == QLatin1Char('"') || d == QLatin1Char('\'') || d == QLatin1Char('<'))
                break;
            ++end;
        }
        mark(position, end - position, afterEquals ? Role::AttributeValue : Role::AttributeName);
        afterEquals = false;
        position = end;
    }
    return state;
}

void ContentHighlighter::highlightMarkdown(const QString &text, int state)
{
    const int indent = indentEnd(text);
    const bool markerHere = indent + 2 < text.size()
        && (text.at(indent) == QLatin1Char('`') || text.at(indent) == QLatin1Char('~'));
    const int marker = markerHere ? runLength(text, indent) : 0;

    if (isFence(state)) {
        mark(0, int(text.size()), Role::Code);
        const bool tilde = (state - FenceBase) % 2 == 1;
        const int opened = (state - FenceBase) / 2;
        const bool closes = marker >= opened && text.at(indent) == QLatin1Char(tilde ? '~' : '`')
            && isBlank(text, indent + marker);
        setCurrentBlockState(closes ? Normal : state);
        return;
    }
    if (state != InComment && marker >= 3) {
        // A backtick fence's info string may not hold a backtick; otherwise it is inline code.
        const bool tilde = text.at(indent) == QLatin1Char('~');
        if (tilde || text.indexOf(QLatin1Char('`'), indent + marker) < 0) {
            mark(0, int(text.size()), Role::Code);
            setCurrentBlockState(FenceBase + 2 * std::min(marker, 1000) + (tilde ? 1 : 0));
            return;
        }
    }

    // The HTML inside Markdown; only comments carry over to the next line, since a lone "<b" in
    // prose would otherwise colour the rest of the post as a tag.
    int next = scanHtml(text, 0, state == InComment ? InComment : Normal);
    if (next != InComment)
        next = Normal;
    setCurrentBlockState(next);
    if (state == InComment && next == InComment)
        return;

    int hashes = 0;
    while (state != InComment && indent + hashes < text.size()
        && text.at(indent + hashes) == QLatin1Char('#'))
        ++hashes;
    if (hashes >= 1 && hashes <= 6
        && (indent + hashes == text.size() || text.at(indent + hashes).isSpace()))
        mark(0, int(text.size()), Role::Heading);
    markInlineMarkdown(text);
}

// Links, emphasis and inline code on one line, in one pass each.
void ContentHighlighter::markInlineMarkdown(const QString &text)
{
    const int size = int(text.size());
    if (size == 0)
        return;

    // Comments hide every mark inside them; inline code hides every other mark inside it: a
    // run of n backticks up to the next run of exactly n. Once no run of some length is left,
    // no later opener of that length is looked for again.
    QVector<bool> inCode(size, false);
    for (int i = 0; i < size; ++i)
        inCode[i] = format(i).intProperty(roleProperty) == int(Role::Comment);
    QVector<QPair<int, int>> codeSpans;
    QVector<int> unmatchedLengths;
    for (int i = 0; i < size;) {
        if (text.at(i) != QLatin1Char('`') || inCode[i]) {
            ++i;
            continue;
        }
        const int length = runLength(text, i);
        int close = -1;
        if (!unmatchedLengths.contains(length)) {
            for (int j = i + length; j < size;) {
                if (text.at(j) != QLatin1Char('`')) {
                    ++j;
                    continue;
                }
                const int other = runLength(text, j);
                if (other == length) {
                    close = j;
                    break;
                }
                j += other;
            }
            if (close < 0)
                unmatchedLengths.append(length);
        }
        if (close < 0) {
            i += length;
            continue;
        }
        codeSpans.append({ i, close + length - i });
        std::fill(inCode.begin() + i, inCode.begin() + close + length, true);
        i = close + length;
    }

    // Links and images: "[text](target)", the '[' being the nearest open one before "](", and
    // "<scheme:…>" autolinks.
    QVector<int> nextParen(size + 1, -1);
    for (int i = size - 1; i >= 0; --i)
        nextParen[i] = text.at(i) == QLatin1Char(')') ? i : nextParen[i + 1];
    QVector<int> openBrackets;
    for (int i = 0; i < size; ++i) {
        if (inCode[i])
            continue;
        const QChar c = text.at(i);
        if (c == QLatin1Char('['))
            openBrackets.append(i);
        else if (c == QLatin1Char(']') && !openBrackets.isEmpty()) {
            const int open = openBrackets.takeLast();
            if (i + 1 < size && text.at(i + 1) == QLatin1Char('(') && nextParen[i + 1] > 0) {
                const int start
                    = open > 0 && text.at(open - 1) == QLatin1Char('!') ? open - 1 : open;
                mark(start, nextParen[i + 1] + 1 - start, Role::Link);
                i = nextParen[i + 1];
                openBrackets.clear();
            }
        } else if (c == QLatin1Char('<')) {
            int end = i + 1;
            while (end < size
                && (text.at(end).isLetterOrNumber() || text.at(end) == QLatin1Char('+')
                    || text.at(end) == QLatin1Char('.') || text.at(end) == QLatin1Char('-')))
                ++end;
            if (end - i >= 3 && end < size && text.at(end) == QLatin1Char(':')) {
                const int close = int(text.indexOf(QLatin1Char('>'), end));
                const int space = int(text.indexOf(QLatin1Char(' '), end));
                if (close > 0 && (space < 0 || space > close)) {
                    mark(i, close + 1 - i, Role::Link);
                    i = close;
                }
            }
        }
    }

    // Emphasis: a run of '*', '_' or '~' that can open is kept as the latest opener of its
    // character and length until a run of the same that can close ends it.
    auto flanks = [](QChar c) { return !c.isNull() && !c.isSpace(); };
    int openers[3][4];
    for (auto &row : openers)
        std::fill(std::begin(row), std::end(row), -1);
    for (int i = 0; i < size;) {
        const QChar c = text.at(i);
        const int kind = c == QLatin1Char('*') ? 0
            : c == QLatin1Char('_')            ? 1
            : c == QLatin1Char('~')            ? 2
                                               : -1;
        if (kind < 0 || inCode[i]) {
            ++i;
            continue;
        }
        const int length = runLength(text, i);
        const QChar before = i > 0 ? text.at(i - 1) : QChar();
        const QChar after = i + length < size ? text.at(i + length) : QChar();
        bool canOpen = flanks(after);
        bool canClose = flanks(before);
        // snake_case_names are not emphasis.
        if (kind == 1 && before.isLetterOrNumber() && after.isLetterOrNumber())
            canOpen = canClose = false;
        const bool usable = kind == 2 ? length == 2 : length <= 3;
        if (usable && canClose && openers[kind][length] >= 0) {
            const int open = openers[kind][length];
            const Role role = kind == 2 ? Role::Strikethrough
                : length == 1           ? Role::Emphasis
                                        : Role::Strong;
            QTextCharFormat format = formats[int(role)];
            if (length == 3)
                format.setFontItalic(true);
            // Added to what is there (a link inside bold stays a link).
            for (int j = open; j < i + length; ++j) {
                QTextCharFormat merged = this->format(j);
                merged.merge(format);
                setFormat(j, 1, merged);
            }
            openers[kind][length] = -1;
        } else if (usable && canOpen) {
            openers[kind][length] = i;
        }
        i += length;
    }

    for (const auto &span : codeSpans)
        mark(span.first, span.second, Role::Code);
}
