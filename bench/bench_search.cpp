// Cases 5 and 6: what the list models ask of the store (a count and a first page of each list,
// and the last page of a long list) and search as the user types, at 10,000 and 100,000 posts.

#include "benchsupport.h"
#include "fixtures.h"

#include "storage/databasemanager.h"
#include "ui/postlistmodel.h"

#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

namespace {

using namespace Fixtures;
using PostList = DatabaseManager::PostList;

bool openStoreWith(int posts)
{
    DatabaseManager *store = DatabaseManager::instance();
    store->close();
    return makeStoreFile(BenchSupport::storePath(), posts) && store->initialize();
}

sqlite3 *openFloor()
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(BenchSupport::storePath()).constData(), &db,
        SQLITE_OPEN_READONLY, nullptr);
    return db;
}

// Runs one statement with the C API, binding the integers (and the text at ?9, when given),
// reading every value of every row; the number of rows, -1 on failure.
int stepAll(sqlite3 *db, const char *sql, std::initializer_list<int> numbers,
    const QByteArray &text = QByteArray())
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    int index = 1;
    for (const int number : numbers)
        sqlite3_bind_int(statement, index++, number);
    if (!text.isNull())
        sqlite3_bind_text(statement, 9, text.constData(), int(text.size()), SQLITE_STATIC);
    int rows = 0;
    int step;
    std::size_t bytes = 0;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        ++rows;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            sqlite3_column_text(statement, column);
            bytes += sqlite3_column_bytes(statement, column);
        }
    }
    benchmark::DoNotOptimize(bytes);
    sqlite3_finalize(statement);
    return step == SQLITE_DONE ? rows : -1;
}

// Subject: a list model's reload of both lists, each a count (for the window's log line) and a
// first page. Floor: the same statements with the C API. last_page_ms: the store's last page of
// the published list, which a view reads after the user has scrolled through all the others.
void BM_ListPages(benchmark::State &state)
{
    const int posts = int(state.range(0));
    BenchSupport::setProgramLogging(state.range(1));
    if (!openStoreWith(posts)) {
        state.SkipWithError("could not build the store");
        return;
    }
    sqlite3 *floorDb = openFloor();
    DatabaseManager *store = DatabaseManager::instance();
    const int page = PostListModel::pageSize;
    double subject = 0, floorTime = 0, lastPage = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        int counted = 0;
        qsizetype rows = 0;
        for (const PostList list : { PostList::Published, PostList::Drafts }) {
            counted += store->countPosts(BenchSupport::site, list);
            rows += store->listPostsPage(BenchSupport::site, list, 0, page).size();
        }
        const qint64 subjectNs = clock.nsecsElapsed();

        clock.restart();
        int floorRows = 0;
        for (const int status : { 1, 0 }) {
            floorRows
                += stepAll(floorDb, "SELECT COUNT(*) FROM posts WHERE status = ?1", { status });
            floorRows += stepAll(floorDb,
                "SELECT id, title, publish_date, status FROM posts WHERE status = ?1 ORDER BY "
                "publish_date DESC, id DESC LIMIT ?2",
                { status, page });
        }
        const qint64 floorNs = clock.nsecsElapsed();

        clock.restart();
        const qsizetype lastRows
            = store->listPostsPage(
                       BenchSupport::site, PostList::Published, counted / 2 - page, page)
                  .size();
        lastPage += clock.nsecsElapsed() / 1e9;

        if (counted != posts || rows != 2 * qMin(page, posts / 2) || floorRows != rows + 2
            || lastRows != qMin(page, posts / 2)) {
            state.SkipWithError("the pages do not hold what the lists hold");
            break;
        }
        state.SetIterationTime(subjectNs / 1e9);
        subject += subjectNs / 1e9;
        floorTime += floorNs / 1e9;
    }
    sqlite3_close(floorDb);
    BenchSupport::reportPair(state, subject, floorTime);
    state.counters["last_page_ms"]
        = benchmark::Counter(lastPage * 1e3, benchmark::Counter::kAvgIterations);
}

const char *const searchTexts[] = { "garden", "nightingale", "花园", "春天港口" };

// Subject: the first page of the published list for a search text, as the list model reads it
// after each key. Floor: the obvious statement without an index, a LIKE over the three columns
// walked in list order until the page is full (fast where nearly every post matches, a scan of
// every published post where few do).
void BM_Search(benchmark::State &state)
{
    const int posts = int(state.range(0));
    const QString text = QString::fromUtf8(searchTexts[state.range(1)]);
    BenchSupport::setProgramLogging(true);
    if (!openStoreWith(posts)) {
        state.SkipWithError("could not build the store");
        return;
    }
    sqlite3 *floorDb = openFloor();
    DatabaseManager *store = DatabaseManager::instance();
    const int page = PostListModel::pageSize;
    const QByteArray pattern = (QLatin1Char('%') + text + QLatin1Char('%')).toUtf8();
    double subject = 0, floorTime = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        found = store->listPostsPage(BenchSupport::site, PostList::Published, 0, page, text).size();
        const qint64 subjectNs = clock.nsecsElapsed();

        clock.restart();
        const int floorRows = stepAll(floorDb,
            "SELECT id, title, publish_date, status FROM posts WHERE status = ?1 AND (title LIKE "
            "?9 OR content LIKE ?9 OR excerpt LIKE ?9) ORDER BY publish_date DESC, id DESC "
            "LIMIT ?2",
            { 1, page }, pattern);
        const qint64 floorNs = clock.nsecsElapsed();

        if (found == 0 || floorRows != found) {
            state.SkipWithError("the search and its floor found different posts");
            break;
        }
        state.SetIterationTime(subjectNs / 1e9);
        subject += subjectNs / 1e9;
        floorTime += floorNs / 1e9;
    }
    sqlite3_close(floorDb);
    BenchSupport::reportPair(state, subject, floorTime);
    state.counters["found"] = double(found);
    state.SetLabel(text.toStdString());
}

} // namespace

BENCHMARK(BM_ListPages)
    ->ArgNames({ "posts", "log" })
    ->Args({ 10000, 1 })
    ->Args({ 100000, 1 })
    ->Args({ 100000, 0 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

BENCHMARK(BM_Search)
    ->ArgNames({ "posts", "text" })
    ->Args({ 100000, 0 })
    ->Args({ 100000, 1 })
    ->Args({ 100000, 2 })
    ->Args({ 100000, 3 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
