// Cases 1 and 2: storing a fetched page and reloading the two lists, through the store as the
// main window calls it, each beside the same work done with the SQLite C API.

#include "benchsupport.h"
#include "fixtures.h"

#include "storage/databasemanager.h"
#include "ui/quillmate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <unordered_map>

namespace {

Q_LOGGING_CATEGORY(lcUi, "quillmate.ui")

using namespace Fixtures;

constexpr int pageSize = 100;

bool reopenStore(bool fresh)
{
    DatabaseManager *store = DatabaseManager::instance();
    store->close();
    if (fresh)
        removeDatabaseFiles(BenchSupport::storePath());
    return store->initialize();
}

// The main window's handling of a fetched page: each post stored by savePost inside one batch,
// all in one slot.
int storePageAsTheWindowDoes(const QList<Post> &posts)
{
    DatabaseManager *store = DatabaseManager::instance();
    qCDebug(lcUi).nospace() << "从API接收到 " << posts.size() << " 篇文章，开始保存到数据库...";
    // One transaction for the page; without it (the store not open) each post is stored alone.
    const bool batched = store->beginBatch();
    int saved = 0;
    for (const Post &post : posts) {
        qCDebug(lcUi) << "处理文章: ID=" << post.getId() << "标题=" << post.getTitle()
                      << "状态=" << static_cast<int>(post.getStatus());
        Post copy = post;
        if (store->savePost(copy))
            ++saved;
        else
            qCDebug(lcUi) << "保存文章失败: ID=" << post.getId() << "标题=" << post.getTitle();
    }
    // A page that could not be committed is not stored at all; the window says so.
    if (batched && !store->commitBatch())
        saved = 0;
    qCDebug(lcUi).nospace() << "成功保存 " << saved << " 篇文章到数据库";
    return saved;
}

// What loadPublishedPosts() and loadDrafts() ask of the store, with their per-entry log lines;
// filling the two list widgets is not part of it.
qsizetype reloadListsThroughTheStore()
{
    DatabaseManager *store = DatabaseManager::instance();
    const QList<DatabaseManager::ListedPost> published = store->listPosts(true);
    qCDebug(lcUi) << "加载已发布文章：" << published.size() << "篇";
    for (const DatabaseManager::ListedPost &post : published)
        qCDebug(lcUi) << "添加文章到列表：" << post.id << post.title;
    const QList<DatabaseManager::ListedPost> all = store->listPosts(false);
    int drafts = 0;
    for (const DatabaseManager::ListedPost &post : all) {
        if (post.status != PostStatus::Draft)
            continue;
        qCDebug(lcUi) << "添加草稿到列表：" << post.id << post.title;
        ++drafts;
    }
    qCDebug(lcUi) << "加载草稿：" << drafts << "篇";
    return published.size() + drafts;
}

// The floor of case 1: the same rows, prepared statements, one transaction. With SQLite's
// default journal the commit waits for the disk; the write-ahead variant, with
// synchronous=NORMAL as the store uses it, shows the floor without that wait.
class PageFloor
{
public:
    PageFloor(const QString &path, bool writeAhead)
        : path(path)
        , writeAhead(writeAhead)
    { }

    bool prepare()
    {
        removeDatabaseFiles(path);
        return sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
            && createSchema(db)
            && (!writeAhead
                || (sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr)
                        == SQLITE_OK
                    && sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr)
                        == SQLITE_OK));
    }

    bool store(const QList<Post> &posts)
    {
        bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt *post = nullptr, *category = nullptr, *tag = nullptr, *postCategory = nullptr,
                     *postTag = nullptr;
        ok = ok
            && sqlite3_prepare_v2(db,
                   "INSERT INTO posts (title, content, excerpt, publish_date, author, status, "
                   "featured_image_url, remote_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   -1, &post, nullptr)
                == SQLITE_OK
            && sqlite3_prepare_v2(
                   db, "INSERT INTO categories (name) VALUES (?)", -1, &category, nullptr)
                == SQLITE_OK
            && sqlite3_prepare_v2(db, "INSERT INTO tags (name) VALUES (?)", -1, &tag, nullptr)
                == SQLITE_OK
            && sqlite3_prepare_v2(db,
                   "INSERT INTO post_categories (post_id, category_id) VALUES (?, ?)", -1,
                   &postCategory, nullptr)
                == SQLITE_OK
            && sqlite3_prepare_v2(db, "INSERT INTO post_tags (post_id, tag_id) VALUES (?, ?)", -1,
                   &postTag, nullptr)
                == SQLITE_OK;
        std::unordered_map<std::string, sqlite3_int64> categoryIds, tagIds;
        for (const Post &p : posts) {
            if (!ok)
                break;
            const QByteArray title = p.getTitle().toUtf8(), content = p.getContent().toUtf8(),
                             excerpt = p.getExcerpt().toUtf8(),
                             date = p.getPublishDate().toString(Qt::ISODateWithMs).toUtf8(),
                             author = p.getAuthor().toUtf8();
            sqlite3_bind_text(post, 1, title.constData(), int(title.size()), SQLITE_STATIC);
            sqlite3_bind_text(post, 2, content.constData(), int(content.size()), SQLITE_STATIC);
            sqlite3_bind_text(post, 3, excerpt.constData(), int(excerpt.size()), SQLITE_STATIC);
            sqlite3_bind_text(post, 4, date.constData(), int(date.size()), SQLITE_STATIC);
            sqlite3_bind_text(post, 5, author.constData(), int(author.size()), SQLITE_STATIC);
            sqlite3_bind_int(post, 6, static_cast<int>(p.getStatus()));
            sqlite3_bind_text(post, 7, "", 0, SQLITE_STATIC);
            sqlite3_bind_int(post, 8, p.getRemoteId());
            ok = sqlite3_step(post) == SQLITE_DONE && sqlite3_reset(post) == SQLITE_OK;
            const sqlite3_int64 postId = sqlite3_last_insert_rowid(db);
            ok = ok && link(p.getCategories(), categoryIds, category, postCategory, postId)
                && link(p.getTags(), tagIds, tag, postTag, postId);
        }
        for (sqlite3_stmt *statement : { post, category, tag, postCategory, postTag })
            sqlite3_finalize(statement);
        return sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK
            && ok;
    }

    void finish()
    {
        sqlite3_close(db);
        db = nullptr;
    }

private:
    bool link(const QStringList &names, std::unordered_map<std::string, sqlite3_int64> &ids,
        sqlite3_stmt *insertTerm, sqlite3_stmt *insertLink, sqlite3_int64 postId)
    {
        for (const QString &name : names) {
            const std::string utf8 = name.toStdString();
            auto found = ids.find(utf8);
            if (found == ids.end()) {
                sqlite3_bind_text(insertTerm, 1, utf8.data(), int(utf8.size()), SQLITE_STATIC);
                if (sqlite3_step(insertTerm) != SQLITE_DONE || sqlite3_reset(insertTerm))
                    return false;
                found = ids.emplace(utf8, sqlite3_last_insert_rowid(db)).first;
            }
            sqlite3_bind_int64(insertLink, 1, postId);
            sqlite3_bind_int64(insertLink, 2, found->second);
            if (sqlite3_step(insertLink) != SQLITE_DONE || sqlite3_reset(insertLink))
                return false;
        }
        return true;
    }

    QString path;
    bool writeAhead;
    sqlite3 *db = nullptr;
};

void BM_StorePage(benchmark::State &state)
{
    BenchSupport::setProgramLogging(state.range(0));
    const QList<Post> page = fetchedPage(pageSize);
    PageFloor floor(BenchSupport::scratchDir() + QStringLiteral("/floor-page.db"), false);
    PageFloor walFloor(BenchSupport::scratchDir() + QStringLiteral("/floor-page-wal.db"), true);
    double subject = 0, floorTime = 0, walFloorTime = 0, stall = 0, longestStall = 0;
    for (auto _ : state) {
        if (!reopenStore(true) || !floor.prepare() || !walFloor.prepare()) {
            state.SkipWithError("could not create a fresh database");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        const int saved = storePageAsTheWindowDoes(page);
        const qint64 stored = clock.nsecsElapsed();
        reloadListsThroughTheStore();
        const qint64 slot = clock.nsecsElapsed();

        clock.restart();
        const bool floorOk = floor.store(page);
        const qint64 floorNs = clock.nsecsElapsed();
        floor.finish();
        clock.restart();
        const bool walFloorOk = walFloor.store(page);
        const qint64 walFloorNs = clock.nsecsElapsed();
        walFloor.finish();

        if (saved != pageSize || !floorOk || !walFloorOk) {
            state.SkipWithError("a post was not stored");
            break;
        }
        state.SetIterationTime(stored / 1e9);
        subject += stored / 1e9;
        floorTime += floorNs / 1e9;
        walFloorTime += walFloorNs / 1e9;
        stall += slot / 1e9;
        longestStall = std::max(longestStall, slot / 1e9);
    }
    BenchSupport::reportPair(state, subject, floorTime);
    state.counters["stall_ms"]
        = benchmark::Counter(stall * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["max_stall_ms"] = longestStall * 1e3;
    state.counters["wal_floor_ms"]
        = benchmark::Counter(walFloorTime * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["wal_ratio"] = walFloorTime > 0 ? subject / walFloorTime : 0.0;
}

// Subject: savePost() of one fetched post (a new one, with its 3 categories and 5 tags) into the
// store as it is, 0 or 100,000 posts; the summary sets the two side by side. Floor: the same
// rows with the C API into an empty write-ahead-log file, as BM_StorePage's second floor.
void BM_SaveOnePost(benchmark::State &state)
{
    const int posts = int(state.range(0));
    BenchSupport::setProgramLogging(state.range(1));
    DatabaseManager *store = DatabaseManager::instance();
    store->close();
    if (!makeStoreFile(BenchSupport::storePath(), posts) || !reopenStore(false)) {
        state.SkipWithError("could not build the store");
        return;
    }
    PageFloor floor(BenchSupport::scratchDir() + QStringLiteral("/floor-one.db"), true);
    double subject = 0, floorTime = 0, longest = 0;
    int n = posts;
    for (auto _ : state) {
        Post post = fetchedPost(n++);
        if (!floor.prepare()) {
            state.SkipWithError("could not create a fresh database");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        const bool saved = store->savePost(post);
        const qint64 subjectNs = clock.nsecsElapsed();

        clock.restart();
        const bool floorOk = floor.store({ fetchedPost(n) });
        const qint64 floorNs = clock.nsecsElapsed();
        floor.finish();

        if (!saved || !floorOk) {
            state.SkipWithError("the post was not stored");
            break;
        }
        state.SetIterationTime(subjectNs / 1e9);
        subject += subjectNs / 1e9;
        floorTime += floorNs / 1e9;
        longest = std::max(longest, subjectNs / 1e6);
    }
    BenchSupport::reportPair(state, subject, floorTime);
    state.counters["max_ms"] = longest;
}

// Case 2's floor: one SELECT of the listed columns, every value read.
bool selectListedColumns(sqlite3 *db, std::size_t *bytes)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db,
            "SELECT id, title, content, excerpt, publish_date, author, status, "
            "featured_image_url FROM posts ORDER BY publish_date DESC",
            -1, &statement, nullptr)
        != SQLITE_OK)
        return false;
    std::size_t total = 0;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        total += sqlite3_column_int(statement, 0) + sqlite3_column_int(statement, 6);
        for (int column : { 1, 2, 3, 4, 5, 7 }) {
            sqlite3_column_text(statement, column);
            total += sqlite3_column_bytes(statement, column);
        }
    }
    sqlite3_finalize(statement);
    *bytes = total;
    return step == SQLITE_DONE;
}

void BM_ReloadLists(benchmark::State &state)
{
    const int posts = int(state.range(0));
    BenchSupport::setProgramLogging(state.range(1));
    DatabaseManager::instance()->close();
    if (!makeStoreFile(BenchSupport::storePath(), posts) || !reopenStore(false)) {
        state.SkipWithError("could not build the store");
        return;
    }
    sqlite3 *floorDb = nullptr;
    sqlite3_open_v2(QFile::encodeName(BenchSupport::storePath()).constData(), &floorDb,
        SQLITE_OPEN_READONLY, nullptr);

    double subject = 0, floorTime = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const qsizetype listed = reloadListsThroughTheStore();
        const qint64 subjectNs = clock.nsecsElapsed();

        std::size_t bytes = 0;
        clock.restart();
        const bool floorOk = selectListedColumns(floorDb, &bytes);
        const qint64 floorNs = clock.nsecsElapsed();
        benchmark::DoNotOptimize(bytes);

        if (listed != posts || !floorOk) {
            state.SkipWithError("the lists do not hold every post");
            break;
        }
        state.SetIterationTime(subjectNs / 1e9);
        subject += subjectNs / 1e9;
        floorTime += floorNs / 1e9;
    }
    sqlite3_close(floorDb);
    BenchSupport::reportPair(state, subject, floorTime);
    state.counters["us_per_post"]
        = benchmark::Counter(subject * 1e6 / posts, benchmark::Counter::kAvgIterations);
}

// The window's own path: its constructor fills both lists through loadPublishedPosts() and
// loadDrafts() (and the category and tag offers, 20 and 50 entries), so constructing it with
// N stored posts, minus constructing it with none, is the window's reload of N posts
// (`built_ms`). The time reported goes on to showing it (offscreen) and handling the events
// that follows, which lays the lists out. Its destructor closes the store, reopened untimed.
void BM_WindowLists(benchmark::State &state)
{
    const int posts = int(state.range(0));
    BenchSupport::setProgramLogging(state.range(1));
    DatabaseManager::instance()->close();
    if (!makeStoreFile(BenchSupport::storePath(), posts) || !reopenStore(false)) {
        state.SkipWithError("could not build the store");
        return;
    }
    double builtMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        {
            Quillmate window;
            const qint64 built = clock.nsecsElapsed();
            window.show();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            state.SetIterationTime(clock.nsecsElapsed() / 1e9);
            builtMs += built / 1e6;
        }
        if (!reopenStore(false)) {
            state.SkipWithError("could not reopen the store");
            break;
        }
    }
    state.counters["built_ms"] = benchmark::Counter(builtMs, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_WindowLists)
    ->ArgNames({ "posts", "log" })
    ->Args({ 0, 1 })
    ->Args({ 0, 0 })
    ->Args({ 10000, 1 })
    ->Args({ 10000, 0 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

BENCHMARK(BM_StorePage)
    ->ArgName("log")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

BENCHMARK(BM_ReloadLists)
    ->ArgNames({ "posts", "log" })
    ->Args({ 1000, 1 })
    ->Args({ 1000, 0 })
    ->Args({ 10000, 1 })
    ->Args({ 10000, 0 })
    ->Args({ 100000, 1 })
    ->Args({ 100000, 0 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

BENCHMARK(BM_SaveOnePost)
    ->ArgNames({ "posts", "log" })
    ->Args({ 0, 1 })
    ->Args({ 0, 0 })
    ->Args({ 100000, 1 })
    ->Args({ 100000, 0 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
