// Typing into a 200 KB post in the content box with its highlighter: from the key press to the
// box painted again, per keystroke. Floor: the same keystrokes in the same box without one.

#include "benchsupport.h"

#include "ui/contenthighlighter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>
#include <vector>

namespace {

using Mode = ContentHighlighter::Mode;

constexpr int postBytes = 200 * 1024;

// A post as the block editor writes it, or as a writer writes Markdown, of at least postBytes
// of UTF-8: Chinese and English prose with the markup of each kind on most lines.
QString makePost(Mode mode)
{
    const QString prose = QStringLiteral(
        "春天的花园里开满了花，我们沿着小路走到湖边。The path by the lake is quiet in the "
        "morning, and the water is still. 午后下了一场雨，");
    QString post;
    for (int section = 1; post.toUtf8().size() < postBytes; ++section) {
        const QString n = QString::number(section);
        if (mode == Mode::Html) {
            post += QStringLiteral("<!-- wp:heading -->\n<h2 class=\"wp-block-heading\">第") + n
                + QStringLiteral("节 Section</h2>\n<!-- /wp:heading -->\n\n");
            for (int paragraph = 0; paragraph < 3; ++paragraph) {
                post += QStringLiteral("<!-- wp:paragraph -->\n<p>") + prose
                    + QStringLiteral("<strong>花园</strong> &amp; <a href=\"https://example.com/")
                    + n + QStringLiteral("\">链接</a> ") + prose
                    + QStringLiteral("</p>\n<!-- /wp:paragraph -->\n\n");
            }
            post
                += QStringLiteral("<!-- wp:code -->\n<pre class=\"wp-block-code\"><code>if (a &lt; "
                                  "b)\n    return;</code></pre>\n<!-- /wp:code -->\n\n");
        } else {
            post += QStringLiteral("## 第") + n + QStringLiteral("节 Section\n\n");
            for (int paragraph = 0; paragraph < 3; ++paragraph) {
                post += prose + QStringLiteral("**花园**与*湖* [链接](https://example.com/") + n
                    + QStringLiteral(") `code` ") + prose + QStringLiteral("\n\n");
            }
            post += QStringLiteral("```cpp\nif (a < b)\n    return;\n```\n\n- 一\n- 二\n\n");
        }
    }
    return post;
}

// A shown content box holding the post, the cursor in the middle of a paragraph halfway down.
struct Box
{
    Box(const QString &post, bool highlighted, Mode mode)
    {
        edit.resize(900, 700);
        edit.setPlainText(post);
        if (highlighted)
            highlighter = new ContentHighlighter(edit.document(), mode);
        edit.show();
        QTextBlock block = edit.document()->findBlockByNumber(edit.document()->blockCount() / 2);
        while (block.isValid() && !block.text().contains(QStringLiteral("花园")))
            block = block.next();
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + block.length() / 2);
        edit.setTextCursor(cursor);
        QCoreApplication::processEvents();
    }

    // One key press and release, then the repaint it asked for; nanoseconds.
    qint64 type(int key, const QString &text)
    {
        QElapsedTimer clock;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&edit, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(&edit, &release);
        edit.viewport()->repaint();
        QCoreApplication::processEvents();
        return clock.nsecsElapsed();
    }

    QPlainTextEdit edit;
    ContentHighlighter *highlighter = nullptr; // owned by the document
};

double percentile(std::vector<qint64> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t index = std::min(samples.size() - 1, std::size_t(fraction * samples.size()));
    return samples[index] / 1e6;
}

// The keys typed, in turn: letters, a Chinese character, a space, a backspace now and then so
// that the line stays as long as it was.
struct Key
{
    int key;
    QString text;
};
const Key keys[] = {
    { Qt::Key_A, QStringLiteral("a") },
    { Qt::Key_unknown, QStringLiteral("字") },
    { Qt::Key_Space, QStringLiteral(" ") },
    { Qt::Key_Asterisk, QStringLiteral("*") },
    { Qt::Key_Backspace, QString() },
    { Qt::Key_Backspace, QString() },
};

void BM_TypeInLongPost(benchmark::State &state)
{
    BenchSupport::setProgramLogging(false);
    const Mode mode = state.range(0) ? Mode::Markdown : Mode::Html;
    const QString post = makePost(mode);

    QElapsedTimer clock;
    clock.start();
    Box subject(post, true, mode);
    const double openMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    Box floor(post, false, mode);
    const double floorOpenMs = clock.nsecsElapsed() / 1e6;

    // The first keys scroll to the cursor and lay the lines out; not typing's cost.
    for (const Key &key : keys) {
        subject.type(key.key, key.text);
        floor.type(key.key, key.text);
    }

    std::vector<qint64> subjectSamples, floorSamples;
    double subjectTotal = 0, floorTotal = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const Key &key = keys[next++ % std::size(keys)];
        const qint64 subjectNs = subject.type(key.key, key.text);
        const qint64 floorNs = floor.type(key.key, key.text);
        subjectSamples.push_back(subjectNs);
        floorSamples.push_back(floorNs);
        state.SetIterationTime(subjectNs / 1e9);
        subjectTotal += subjectNs / 1e9;
        floorTotal += floorNs / 1e9;
    }
    if (subject.edit.toPlainText().size() != floor.edit.toPlainText().size()) {
        state.SkipWithError("the two boxes ended with different texts");
        return;
    }
    BenchSupport::reportPair(state, subjectTotal, floorTotal);
    state.counters["median_ms"] = percentile(subjectSamples, 0.5);
    state.counters["p99_ms"] = percentile(subjectSamples, 0.99);
    state.counters["floor_median_ms"] = percentile(floorSamples, 0.5);
    state.counters["floor_p99_ms"] = percentile(floorSamples, 0.99);
    // Opening the post: the box filled and shown, with the whole post coloured once.
    state.counters["open_ms"] = openMs;
    state.counters["floor_open_ms"] = floorOpenMs;
    state.counters["post_kb"] = post.toUtf8().size() / 1024.0;
}

} // namespace

BENCHMARK(BM_TypeInLongPost)
    ->ArgNames({ "markdown" })
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(600);
