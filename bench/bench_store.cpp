// Storing a fetched page, saving one post and reloading the two lists, through the store as the
// main window calls it, each beside the same work done with the SQLite C API.

#include "benchsupport.h"
#include "fixtures.h"

#include "api/wordpressapi.h"
#include "storage/databasemanager.h"
#include "sync/syncengine.h"
#include "ui/postlistmodel.h"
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

// What loadPublishedPosts() and loadDrafts() ask of the store, with their per-entry log lines;
// filling the two list widgets is not part of it.
qsizetype reloadListsThroughTheStore()
{
    DatabaseManager *store = DatabaseManager::instance();
    const QList<DatabaseManager::ListedPost> published = store->listPosts(BenchSupport::site, true);
    qCDebug(lcUi) << "加载已发布文章：" << published.size() << "篇";
    for (const DatabaseManager::ListedPost &post : published)
        qCDebug(lcUi) << "添加文章到列表：" << post.id << post.title;
    const QList<DatabaseManager::ListedPost> all = store->listPosts(BenchSupport::site, false);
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

// The floors of storing posts: the same rows written with prepared statements in one
// transaction, into a file in write-ahead-log mode with synchronous=NORMAL as the store runs
// its own, which holds the store's indexes and the full-text index with its triggers and
// settings (addStoreIndexes), so the floor writes the same index rows. Terms are looked up
// by name first and made only when missing, as the file may hold them already.
class StoreFloor
{
public:
    explicit StoreFloor(const QString &filePath)
        : path(filePath)
    { }
    ~StoreFloor() { finish(); }

    // An empty file; without the indexes, the plain rows alone.
    bool create(bool withIndexes = true)
    {
        finish();
        removeDatabaseFiles(path);
        return open() && createSchema(db) && (!withIndexes || addStoreIndexes(db));
    }

    // A copy of the store file of that many posts, as the subject's store starts from.
    bool openCopy(int posts)
    {
        finish();
        return makeStoreFile(path, posts) && open();
    }

    bool store(const QList<Post> &posts)
    {
        bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt *post = nullptr;
        ok = ok
            && sqlite3_prepare_v2(db,
                   "INSERT INTO posts (title, content, excerpt, publish_date, author, status, "
                   "featured_image_url, remote_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   -1, &post, nullptr)
                == SQLITE_OK;
        Terms categories, tags;
        ok = ok && categories.prepare(db, "categories", "post_categories", "category_id")
            && tags.prepare(db, "tags", "post_tags", "tag_id");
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
            ok = ok && categories.link(db, p.getCategories(), postId)
                && tags.link(db, p.getTags(), postId);
        }
        sqlite3_finalize(post);
        return sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK
            && ok;
    }

    void finish()
    {
        sqlite3_close(db);
        db = nullptr;
    }

private:
    // One family of terms: look-up by name, insert, link.
    struct Terms
    {
        sqlite3_stmt *find = nullptr, *insert = nullptr, *insertLink = nullptr;
        std::unordered_map<std::string, sqlite3_int64> ids;

        ~Terms()
        {
            for (sqlite3_stmt *statement : { find, insert, insertLink })
                sqlite3_finalize(statement);
        }
        bool prepare(sqlite3 *db, const std::string &table, const std::string &links,
            const std::string &column)
        {
            const std::string findSql
                = "SELECT id FROM " + table + " WHERE site_id = 1 AND name = ?";
            const std::string insertSql = "INSERT INTO " + table + " (name) VALUES (?)";
            const std::string linkSql
                = "INSERT INTO " + links + " (post_id, " + column + ") VALUES (?, ?)";
            return sqlite3_prepare_v2(db, findSql.c_str(), -1, &find, nullptr) == SQLITE_OK
                && sqlite3_prepare_v2(db, insertSql.c_str(), -1, &insert, nullptr) == SQLITE_OK
                && sqlite3_prepare_v2(db, linkSql.c_str(), -1, &insertLink, nullptr) == SQLITE_OK;
        }
        bool link(sqlite3 *db, const QStringList &names, sqlite3_int64 postId)
        {
            for (const QString &name : names) {
                const std::string utf8 = name.toStdString();
                auto found = ids.find(utf8);
                if (found == ids.end()) {
                    sqlite3_bind_text(find, 1, utf8.data(), int(utf8.size()), SQLITE_STATIC);
                    sqlite3_int64 id = 0;
                    if (sqlite3_step(find) == SQLITE_ROW)
                        id = sqlite3_column_int64(find, 0);
                    sqlite3_reset(find);
                    if (!id) {
                        sqlite3_bind_text(insert, 1, utf8.data(), int(utf8.size()), SQLITE_STATIC);
                        if (sqlite3_step(insert) != SQLITE_DONE || sqlite3_reset(insert))
                            return false;
                        id = sqlite3_last_insert_rowid(db);
                    }
                    found = ids.emplace(utf8, id).first;
                }
                sqlite3_bind_int64(insertLink, 1, postId);
                sqlite3_bind_int64(insertLink, 2, found->second);
                if (sqlite3_step(insertLink) != SQLITE_DONE || sqlite3_reset(insertLink))
                    return false;
            }
            return true;
        }
    };

    bool open()
    {
        return sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
            && sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr)
            == SQLITE_OK;
    }

    QString path;
    sqlite3 *db = nullptr;
};

// What the window asks of the store after a page is stored: the list models reload both lists,
// a count and the first page each. The rows read, or -1 when the counts do not add up to them.
int reloadModels()
{
    DatabaseManager *store = DatabaseManager::instance();
    int counted = 0, rows = 0;
    for (const DatabaseManager::PostList list :
        { DatabaseManager::PostList::Published, DatabaseManager::PostList::Drafts }) {
        counted += store->countPosts(BenchSupport::site, list);
        rows += int(
            store->listPostsPage(BenchSupport::site, list, 0, PostListModel::pageSize).size());
    }
    return counted == rows ? rows : -1;
}

// Subject: a fetched page of 100 new posts stored as the window stores it, through the sync
// engine (a look-up by the site's id per post, then savePost, all in one batch), into a fresh
// store. stall_ms: the window's whole slot, the page stored and both list models reloaded.
// Floor: the same rows and index rows with the C API into a fresh file; plain_floor_ms the
// same without any index, which shows what the index costs.
void BM_StorePage(benchmark::State &state)
{
    BenchSupport::setProgramLogging(state.range(0));
    const QList<Post> page = fetchedPage(pageSize);
    StoreFloor floor(BenchSupport::scratchDir() + QStringLiteral("/floor-page.db"));
    StoreFloor plainFloor(BenchSupport::scratchDir() + QStringLiteral("/floor-page-plain.db"));
    // The engine stores what it is given; its client never asks anything here.
    WordPressAPI client { SiteConnection() };
    SyncEngine engine(&client, DatabaseManager::instance(), BenchSupport::site);
    double subject = 0, floorTime = 0, plainFloorTime = 0, stall = 0, longestStall = 0;
    for (auto _ : state) {
        if (!reopenStore(true) || !floor.create() || !plainFloor.create(false)) {
            state.SkipWithError("could not create a fresh database");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        const SyncEngine::FetchResult result = engine.storeFetchedPosts(page);
        const qint64 stored = clock.nsecsElapsed();
        const int listed = reloadModels();
        const qint64 slot = clock.nsecsElapsed();

        clock.restart();
        const bool floorOk = floor.store(page);
        const qint64 floorNs = clock.nsecsElapsed();
        floor.finish();
        clock.restart();
        const bool plainFloorOk = plainFloor.store(page);
        const qint64 plainFloorNs = clock.nsecsElapsed();
        plainFloor.finish();

        if (result.stored != pageSize || !result.committed || listed != pageSize || !floorOk
            || !plainFloorOk) {
            state.SkipWithError("a post was not stored");
            break;
        }
        state.SetIterationTime(stored / 1e9);
        subject += stored / 1e9;
        floorTime += floorNs / 1e9;
        plainFloorTime += plainFloorNs / 1e9;
        stall += slot / 1e9;
        longestStall = std::max(longestStall, slot / 1e9);
    }
    BenchSupport::reportPair(state, subject, floorTime);
    state.counters["stall_ms"]
        = benchmark::Counter(stall * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["max_stall_ms"] = longestStall * 1e3;
    state.counters["plain_floor_ms"]
        = benchmark::Counter(plainFloorTime * 1e3, benchmark::Counter::kAvgIterations);
}

// Subject: savePost() of one new fetched post (3 categories, 5 tags) into the store as it is,
// 0 or 100,000 posts, 100 saves one after another; max_ms is the slowest of them, full-text
// merges and write-ahead-log checkpoints included. Floor: the same rows with the C API into a
// copy of the same file (its index written by the same triggers), one save beside each of the
// subject's; floor_max_ms its slowest.
void BM_SaveOnePost(benchmark::State &state)
{
    const int posts = int(state.range(0));
    BenchSupport::setProgramLogging(state.range(1));
    DatabaseManager *store = DatabaseManager::instance();
    store->close();
    StoreFloor floor(BenchSupport::scratchDir() + QStringLiteral("/floor-one.db"));
    if (!makeStoreFile(BenchSupport::storePath(), posts) || !reopenStore(false)
        || !floor.openCopy(posts)) {
        state.SkipWithError("could not build the store");
        return;
    }
    double subject = 0, floorTime = 0, longest = 0, floorLongest = 0;
    int n = posts;
    for (auto _ : state) {
        Post post = fetchedPost(n);
        QElapsedTimer clock;
        clock.start();
        const bool saved = store->savePost(BenchSupport::site, post);
        const qint64 subjectNs = clock.nsecsElapsed();

        clock.restart();
        const bool floorOk = floor.store({ fetchedPost(n) });
        const qint64 floorNs = clock.nsecsElapsed();
        ++n;

        if (!saved || !floorOk) {
            state.SkipWithError("the post was not stored");
            break;
        }
        state.SetIterationTime(subjectNs / 1e9);
        subject += subjectNs / 1e9;
        floorTime += floorNs / 1e9;
        longest = std::max(longest, subjectNs / 1e6);
        floorLongest = std::max(floorLongest, floorNs / 1e6);
    }
    floor.finish();
    BenchSupport::reportPair(state, subject, floorTime);
    state.counters["max_ms"] = longest;
    state.counters["floor_max_ms"] = floorLongest;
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
    ->Iterations(100);
