// The writer's day: the main window with a store of posts and one long post (about 200 KB),
// driven as a user drives it: open the long post, type 2,000 characters into the middle of
// it, save, search, switch to another post and back. Every keystroke is timed from the key
// press to the window having handled everything it caused (paint requests included); every
// other step from the click to the same point; the longest of all these is the longest the
// window could not paint or take a key (timers such as the recovery copy's fire inside them).
// The floor types the same keys at the same place into a bare QPlainTextEdit holding the same
// text.

#include "benchsupport.h"
#include "fixtures.h"

#include "storage/databasemanager.h"
#include "ui/quillmate.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <algorithm>
#include <vector>

namespace {

using namespace Fixtures;

constexpr int storedPosts = 10000;
constexpr int typedCharacters = 2000;
constexpr qsizetype longPostBytes = 200 * 1024;

// The long post's text: the fixture's post bodies one after another, about 200 KB of UTF-8.
QString longContent()
{
    QString text;
    for (int n = 0; text.toUtf8().size() < longPostBytes; ++n)
        text += contentHtml(n);
    return text;
}

// What the user types: English and Chinese sentences, a new paragraph now and then.
QString typedText()
{
    const QString sentence = QStringLiteral(
        "The quiet river ran past the orchard this morning. 今天早晨的花园很安静。\n");
    QString text;
    while (text.size() < typedCharacters)
        text += sentence;
    text.truncate(typedCharacters);
    return text;
}

// Everything the event loop has to do now, done: posted events, paint requests and what they
// post in turn.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Times one key: press and release, with the text the key types, then settled.
double typeKey(QWidget *target, QChar character)
{
    const bool newLine = character == QLatin1Char('\n');
    const int key = newLine ? Qt::Key_Return : Qt::Key_unknown;
    const QString text = newLine ? QStringLiteral("\r") : QString(character);
    QElapsedTimer clock;
    clock.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    settle();
    return clock.nsecsElapsed() / 1e6;
}

std::vector<double> typeInto(QPlainTextEdit *editor, const QString &text)
{
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(editor->document()->characterCount() / 2);
    editor->setTextCursor(cursor);
    std::vector<double> times;
    times.reserve(std::size_t(text.size()));
    for (const QChar character : text)
        times.push_back(typeKey(editor, character));
    return times;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// Runs the event loop until the condition holds or the time is up; false on time-out.
template <typename Condition> bool waitFor(Condition done, int milliseconds = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// A click on a list entry, as a mouse press and release on the view.
void clickRow(QListView *view, int row)
{
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    const QPoint global = view->viewport()->mapToGlobal(at);
    QMouseEvent press(
        QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &release);
}

// Answers the window's message boxes (the save's "保存成功"), noting when one appeared: the
// moment the user sees the outcome.
class BoxAnswerer final : public QObject
{
public:
    BoxAnswerer() { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }
    QElapsedTimer shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                shown.start();
                QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
            }
        }
        return false;
    }
};

struct Day
{
    bool ok = false;
    std::vector<double> keys;
    double openMs = 0, saveMs = 0, searchMs = 0, switchMs = 0, longestBlock = 0;
};

Day writersDay(const QString &content, const QString &typed)
{
    Day day;
    Quillmate window;
    window.resize(1280, 860);
    window.show();
    settle();
    auto *posts = window.findChild<QListView *>(QStringLiteral("postsListWidget"));
    auto *editor = window.findChild<QPlainTextEdit *>(QStringLiteral("contentEdit"));
    auto *search = window.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    auto *save = window.findChild<QPushButton *>(QStringLiteral("saveButton"));
    if (!posts || !posts->model() || !editor || !search || !save)
        return day;
    BoxAnswerer boxes;

    // Open the long post, the newest published one.
    QElapsedTimer clock;
    clock.start();
    clickRow(posts, 0);
    settle();
    day.openMs = clock.nsecsElapsed() / 1e6;
    if (editor->toPlainText() != content)
        return day;

    day.keys = typeInto(editor, typed);

    clock.restart();
    boxes.shown.invalidate();
    QMetaObject::invokeMethod(save, &QPushButton::click, Qt::QueuedConnection);
    if (!waitFor([&] { return boxes.shown.isValid(); }))
        return day;
    day.saveMs = (clock.nsecsElapsed() - boxes.shown.nsecsElapsed()) / 1e6;
    settle();

    // A search as the user types it: the keys, the pause, then both lists filled anew, timed
    // from the first list's reset to everything it caused handled.
    QElapsedTimer searching;
    bool reset = false;
    const QMetaObject::Connection started = QObject::connect(
        posts->model(), &QAbstractItemModel::modelAboutToBeReset, posts, [&searching] {
            if (!searching.isValid())
                searching.start();
        });
    const QMetaObject::Connection finished = QObject::connect(
        posts->model(), &QAbstractItemModel::modelReset, posts, [&reset] { reset = true; });
    for (const QChar character : QStringLiteral("花园"))
        day.longestBlock = std::max(day.longestBlock, typeKey(search, character));
    if (!waitFor([&] { return reset; }))
        return day;
    settle();
    day.searchMs = searching.nsecsElapsed() / 1e6;
    search->clear();
    reset = false;
    if (!waitFor([&] { return reset; }))
        return day;
    settle();
    QObject::disconnect(started);
    QObject::disconnect(finished);

    // To another post and back to the long one.
    for (const int row : { 1, 0 }) {
        clock.restart();
        clickRow(posts, row);
        settle();
        day.switchMs = std::max(day.switchMs, clock.nsecsElapsed() / 1e6);
    }
    day.longestBlock = std::max({ day.longestBlock, day.openMs, day.saveMs, day.searchMs,
        day.switchMs, *std::max_element(day.keys.begin(), day.keys.end()) });
    day.ok = editor->toPlainText().size() == content.size() + typed.size();
    return day;
}

std::vector<double> floorDay(const QString &content, const QString &typed)
{
    QWidget window;
    window.resize(1280, 860);
    auto *editor = new QPlainTextEdit(&window);
    editor->resize(900, 700);
    editor->setPlainText(content);
    window.show();
    settle();
    return typeInto(editor, typed);
}

bool storeLongPost(const QString &content)
{
    DatabaseManager *store = DatabaseManager::instance();
    store->close();
    if (!makeStoreFile(BenchSupport::storePath(), storedPosts) || !store->initialize())
        return false;
    Post post(-1, QStringLiteral("一篇很长的文章"), content, QStringLiteral("长文的摘要"),
        QDateTime(QDate(2100, 1, 1), QTime(9, 0)), QStringLiteral("Author 1"),
        PostStatus::Published);
    return store->savePost(BenchSupport::site, post);
}

void BM_WritersDay(benchmark::State &state)
{
    BenchSupport::setProgramLogging(state.range(0));
    const QString content = longContent();
    const QString typed = typedText();
    std::vector<double> keys, floorKeys;
    double open = 0, save = 0, search = 0, switched = 0, block = 0;
    for (auto _ : state) {
        if (!storeLongPost(content)) {
            state.SkipWithError("could not build the store");
            break;
        }
        const Day day = writersDay(content, typed);
        // The window's destructor closed the store.
        if (!day.ok || !DatabaseManager::instance()->initialize()) {
            state.SkipWithError("the writer's day did not go through");
            break;
        }
        const std::vector<double> bare = floorDay(content, typed);
        keys.insert(keys.end(), day.keys.begin(), day.keys.end());
        floorKeys.insert(floorKeys.end(), bare.begin(), bare.end());
        open = std::max(open, day.openMs);
        save = std::max(save, day.saveMs);
        search = std::max(search, day.searchMs);
        switched = std::max(switched, day.switchMs);
        block = std::max(block, day.longestBlock);
        state.SetIterationTime(percentile(day.keys, 0.5) / 1e3);
    }
    const double p50 = percentile(keys, 0.5), floorP50 = percentile(floorKeys, 0.5);
    state.counters["floor_ms"] = floorP50;
    state.counters["ratio"] = floorP50 > 0 ? p50 / floorP50 : 0.0;
    state.counters["key_p50_ms"] = p50;
    state.counters["key_p99_ms"] = percentile(keys, 0.99);
    state.counters["floor_p99_ms"] = percentile(floorKeys, 0.99);
    state.counters["open_ms"] = open;
    state.counters["save_ms"] = save;
    state.counters["search_ms"] = search;
    state.counters["switch_ms"] = switched;
    state.counters["max_block_ms"] = block;
}

} // namespace

BENCHMARK(BM_WritersDay)
    ->ArgName("log")
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
