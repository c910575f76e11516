/*
 * Generates the benchmark's data from a post number n alone, so that fetchedPost, wordpressReply
 * and fillStore describe the same posts: the same texts, date, status, remote id 1000+n, and terms
 * whose ids are their index plus one. Store files are written with the raw sqlite3 API through
 * createSchema and fillStore. Each file is then opened once through Qt so that PostIndex adds the
 * store's own indexes. Each size is built once under the scratch directory and copied after that,
 * while addStoreIndexes replays a cached empty store's indexes, triggers and full-text settings
 * into another database.
 */
#include "fixtures.h"

#include "benchsupport.h"
#include "storage/postindex.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QTimeZone>

#include <sqlite3.h>

#include <ctime>

namespace Fixtures {

namespace {

// Post 0's date, a local time since no zone is given; dateOf counts from it.
const QDateTime firstDate(QDate(2023, 1, 2), QTime(8, 30, 0));

QString paragraph(int n, int words)
{
    // Sixteen words, so the index taken modulo 16 always falls inside for non-negative n; as 3 and
    // 16 share no factor, any 16 consecutive words of one paragraph are distinct.
    static const char *const vocabulary[]
        = { "garden", "morning", "letters", "river", "quiet", "notebook", "season", "harbour",
              "lantern", "orchard", "window", "evening", "bread", "journey", "market", "autumn" };
    QString text;
    for (int i = 0; i < words; ++i) {
        // A space before every word but the first, so there is no leading or trailing space; zero
        // words give an empty string.
        if (i)
            text += QLatin1Char(' ');
        // Word i of paragraph n is entry (7n + 3i) mod 16: for n = 1 the first three are harbour,
        // window, journey.
        text += QLatin1String(vocabulary[(n * 7 + i * 3) % 16]);
    }
    return text;
}

// Ten of 24 two-character words, each followed by the one seven places on: "春天港口" holds
// in about a third of the posts, "花园" in about two fifths.
QString chineseParagraph(int n)
{
    static const char *const words[] = { "春天", "花园", "早晨", "河流", "安静", "笔记", "季节",
        "港口", "灯笼", "果园", "窗户", "傍晚", "面包", "旅行", "市场", "秋天", "咖啡", "书店",
        "朋友", "城市", "山路", "雨水", "星空", "故事" };
    QString text;
    // A step of 7 shares no factor with 24, so the ten picks of one post are distinct; post 0
    // starts with 春天 and then 港口.
    for (int i = 0; i < 10; ++i)
        text += QString::fromUtf8(words[(n * 5 + i * 7) % 24]);
    // The paragraph ends with the full-width full stop.
    return text + QStringLiteral("。");
}

QString excerptText(int n)
{
    // Its eight words are the opening of the content's first paragraph, since paragraph(n, 12)
    // begins with the same words for the same n.
    return QStringLiteral("<p>%1 [&hellip;]</p>\n").arg(paragraph(n, 8));
}

QString titleText(int n)
{
    // For n = 1 this gives "Notes from the harbour window, part 1".
    return QStringLiteral("Notes from the %1, part %2").arg(paragraph(n, 2)).arg(n);
}

QDateTime dateOf(int n)
{
    // Seven hours per post, counted in 64 bits: near post 100,000 the offset passes 2,500,000,000
    // seconds, beyond the int range.
    return firstDate.addSecs(qint64(n) * 3600 * 7);
}

bool exec(sqlite3 *db, const char *sql)
{
    // No callback and no error message are taken: only the result code counts, and any failure
    // gives false.
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 is freed when this function returns.
    return sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT)
        == SQLITE_OK;
}

} // namespace

// The four English paragraphs fill %1 to %4 in one call, then n fills %5 and the Chinese paragraph
// %6, each arg replacing the lowest marker left.
QString contentHtml(int n)
{
    // One post in 997 holds a word no other post does.
    return QStringLiteral("<p>%1.</p>\n<h2>%2</h2>\n<p>%3.</p>\n<p>%4 — 第%5篇。</p>\n<p>%6</p>\n")
        .arg(paragraph(n, 12), paragraph(n + 1, 4), paragraph(n + 2, 9), paragraph(n + 3, 6))
        .arg(n)
        .arg(chineseParagraph(n) + (n % 997 == 0 ? QStringLiteral(" nightingale") : QString()));
}

QString categoryName(int index)
{
    // Two digits with a leading zero: index 0 gives "Category 01", so the names sort in index
    // order.
    return QStringLiteral("Category %1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

QString tagName(int index)
{
    // Index 0 gives "tag-01" and index 49 gives "tag-50".
    return QStringLiteral("tag-%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

QList<int> categoryIndexes(int n)
{
    // 1, 7 and 13 steps apart: distinct for every n within 20.
    const int base = (n * 3) % categoryCount;
    // For n = 7 the base is 1 and the categories are 1, 8 and 14; the modulo keeps each within
    // 0..19.
    return { base, (base + 7) % categoryCount, (base + 13) % categoryCount };
}

QList<int> tagIndexes(int n)
{
    // Offsets 0, 9, 19, 28 and 41 are distinct below 50, so the five tags are distinct; n = 2
    // gives base 22 and tags 22, 31, 41, 0 and 13.
    const int base = (n * 11) % tagCount;
    return { base, (base + 9) % tagCount, (base + 19) % tagCount, (base + 28) % tagCount,
        (base + 41) % tagCount };
}

Post fetchedPost(int n)
{
    // Odd-numbered posts are drafts and even ones published, and the author cycles through Author
    // 1 to 3, matching the status and author id that wordpressReply gives the same n.
    Post post(-1, titleText(n), contentHtml(n), excerptText(n), dateOf(n),
        QStringLiteral("Author %1").arg(n % 3 + 1),
        n % 2 ? PostStatus::Draft : PostStatus::Published);
    // The same id that wordpressReply gives post n and that fillStore writes as remote_id.
    post.setRemoteId(1000 + n);
    for (int index : categoryIndexes(n))
        post.addCategory(categoryName(index));
    for (int index : tagIndexes(n))
        post.addTag(tagName(index));
    return post;
}

QList<Post> fetchedPage(int count)
{
    QList<Post> page;
    // Posts 0 to count-1; a count of zero or less gives an empty list.
    for (int n = 0; n < count; ++n)
        page.append(fetchedPost(n));
    return page;
}

QByteArray wordpressReply(int count)
{
    QJsonArray posts;
    for (int n = 0; n < count; ++n) {
        // Every field below comes from n through the same helpers as fetchedPost, so this reply
        // describes the same posts.
        const int id = 1000 + n;
        const QString slug = QStringLiteral("notes-part-%1").arg(n);
        const QString link = QStringLiteral("https://blog.example.org/2023/01/%1/").arg(slug);
        const QString api = QStringLiteral("https://blog.example.org/wp-json/wp/v2/");
        const QString date = dateOf(n).toString(Qt::ISODate);
        QJsonArray categories;
        // Term ids are one-based: index 0 becomes id 1, the remote id that fillStore gives that
        // term.
        for (int index : categoryIndexes(n))
            categories.append(index + 1);
        QJsonArray tags;
        for (int index : tagIndexes(n))
            tags.append(index + 1);
        // Each _links entry is an array holding one object with an href.
        auto href = [](const QString &url) {
            return QJsonArray { QJsonObject { { QStringLiteral("href"), url } } };
        };
        const QJsonObject links {
            { QStringLiteral("self"), href(api + QStringLiteral("posts/%1").arg(id)) },
            { QStringLiteral("collection"), href(api + QStringLiteral("posts")) },
            { QStringLiteral("about"), href(api + QStringLiteral("types/post")) },
            { QStringLiteral("author"), href(api + QStringLiteral("users/%1").arg(n % 3 + 1)) },
            { QStringLiteral("replies"), href(api + QStringLiteral("comments?post=%1").arg(id)) },
            { QStringLiteral("version-history"),
                href(api + QStringLiteral("posts/%1/revisions").arg(id)) },
            { QStringLiteral("wp:attachment"),
                href(api + QStringLiteral("media?parent=%1").arg(id)) },
            { QStringLiteral("curies"),
                QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("wp") },
                    { QStringLiteral("href"), QStringLiteral("https://api.w.org/{rel}") },
                    { QStringLiteral("templated"), true } } } },
        };
        posts.append(QJsonObject {
            { QStringLiteral("id"), id },
            { QStringLiteral("date"), date },
            { QStringLiteral("date_gmt"), date },
            { QStringLiteral("guid"),
                QJsonObject { { QStringLiteral("rendered"),
                    QStringLiteral("https://blog.example.org/?p=%1").arg(id) } } },
            { QStringLiteral("modified"), date },
            { QStringLiteral("modified_gmt"), date },
            { QStringLiteral("slug"), slug },
            { QStringLiteral("status"),
                n % 2 ? QStringLiteral("draft") : QStringLiteral("publish") },
            { QStringLiteral("type"), QStringLiteral("post") },
            { QStringLiteral("link"), link },
            { QStringLiteral("title"),
                QJsonObject { { QStringLiteral("rendered"), titleText(n) } } },
            { QStringLiteral("content"),
                QJsonObject { { QStringLiteral("rendered"), contentHtml(n) },
                    { QStringLiteral("protected"), false } } },
            { QStringLiteral("excerpt"),
                QJsonObject { { QStringLiteral("rendered"), excerptText(n) },
                    { QStringLiteral("protected"), false } } },
            { QStringLiteral("author"), n % 3 + 1 },
            { QStringLiteral("featured_media"), 0 },
            { QStringLiteral("comment_status"), QStringLiteral("open") },
            { QStringLiteral("ping_status"), QStringLiteral("open") },
            { QStringLiteral("sticky"), false },
            { QStringLiteral("template"), QString() },
            { QStringLiteral("format"), QStringLiteral("standard") },
            { QStringLiteral("meta"), QJsonObject { { QStringLiteral("footnotes"), QString() } } },
            { QStringLiteral("categories"), categories },
            { QStringLiteral("tags"), tags },
            { QStringLiteral("_links"), links },
        });
    }
    // One JSON array without whitespace.
    return QJsonDocument(posts).toJson(QJsonDocument::Compact);
}

bool createSchema(sqlite3 *db)
{
    return exec(db, "PRAGMA foreign_keys = ON")
        && exec(db,
            "CREATE TABLE IF NOT EXISTS posts (id INTEGER PRIMARY KEY AUTOINCREMENT, remote_id "
            "INTEGER DEFAULT -1, title TEXT NOT NULL, content TEXT, excerpt TEXT, publish_date "
            "DATETIME, author TEXT, status INTEGER, featured_image_url TEXT, unsent_changes "
            "INTEGER DEFAULT 0, site_status TEXT, site_modified TEXT, featured_media INTEGER "
            "DEFAULT -1, site_featured_media INTEGER DEFAULT -1, site_id INTEGER NOT NULL "
            "DEFAULT 1)")
        && exec(db,
            "CREATE TABLE IF NOT EXISTS sites (id INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT "
            "NOT NULL DEFAULT '', username TEXT NOT NULL DEFAULT '', display_name TEXT NOT NULL "
            "DEFAULT '')")
        && exec(db, "INSERT INTO sites (id) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM sites)")
        && exec(db,
            "CREATE TABLE IF NOT EXISTS categories (id INTEGER PRIMARY KEY AUTOINCREMENT, site_id "
            "INTEGER NOT NULL DEFAULT 1, name TEXT NOT NULL, remote_id INTEGER, UNIQUE (site_id, "
            "name))")
        && exec(db,
            "CREATE TABLE IF NOT EXISTS tags (id INTEGER PRIMARY KEY AUTOINCREMENT, site_id "
            "INTEGER NOT NULL DEFAULT 1, name TEXT NOT NULL, remote_id INTEGER, UNIQUE (site_id, "
            "name))")
        && exec(db,
            "CREATE TABLE IF NOT EXISTS post_categories (post_id INTEGER, category_id INTEGER, "
            "PRIMARY KEY (post_id, category_id), FOREIGN KEY (post_id) REFERENCES posts (id) ON "
            "DELETE CASCADE, FOREIGN KEY (category_id) REFERENCES categories (id) ON DELETE "
            "CASCADE)")
        && exec(db,
            "CREATE TABLE IF NOT EXISTS post_tags (post_id INTEGER, tag_id INTEGER, PRIMARY KEY "
            "(post_id, tag_id), FOREIGN KEY (post_id) REFERENCES posts (id) ON DELETE CASCADE, "
            "FOREIGN KEY (tag_id) REFERENCES tags (id) ON DELETE CASCADE)");
}

bool fillStore(sqlite3 *db, int count, bool withTerms)
{
    sqlite3_stmt *term = nullptr;
    sqlite3_stmt *post = nullptr;
    sqlite3_stmt *link = nullptr;
    // Everything goes into one transaction; any failure below clears ok, which skips every later
    // step and ends in ROLLBACK.
    bool ok = exec(db, "BEGIN");
    // Skipped without terms; categories come first, then tags, each family with its own prepared
    // statement.
    for (int family = 0; ok && withTerms && family < 2; ++family) {
        ok = sqlite3_prepare_v2(db,
                 family ? "INSERT INTO tags (name, remote_id) VALUES (?, ?)"
                        : "INSERT INTO categories (name, remote_id) VALUES (?, ?)",
                 -1, &term, nullptr)
            == SQLITE_OK;
        const int terms = family ? tagCount : categoryCount;
        // On the empty tables AUTOINCREMENT gives the terms ids 1, 2, 3, ... in loop order, so
        // term index i gets id i+1.
        for (int i = 0; ok && i < terms; ++i) {
            // The site's ids of the replies: 1, 2, 3, ... in the order the terms are made.
            ok = bindText(term, 1, family ? tagName(i) : categoryName(i))
                && sqlite3_bind_int(term, 2, i + 1) == SQLITE_OK
                && sqlite3_step(term) == SQLITE_DONE && sqlite3_reset(term) == SQLITE_OK;
        }
        // Finalized before the next family's prepare reuses the pointer.
        sqlite3_finalize(term);
    }
    ok = ok
        && sqlite3_prepare_v2(db,
               "INSERT INTO posts (title, content, excerpt, publish_date, author, status, "
               "featured_image_url, remote_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               -1, &post, nullptr)
            == SQLITE_OK;
    for (int n = 0; ok && n < count; ++n) {
        const Post p = fetchedPost(n);
        // Comparisons with 0 test for SQLITE_OK; the date is stored as ISO text with milliseconds.
        ok = bindText(post, 1, p.getTitle()) && bindText(post, 2, p.getContent())
            && bindText(post, 3, p.getExcerpt())
            && bindText(post, 4, p.getPublishDate().toString(Qt::ISODateWithMs))
            && bindText(post, 5, p.getAuthor())
            && sqlite3_bind_int(post, 6, static_cast<int>(p.getStatus())) == 0
            && bindText(post, 7, QString()) && sqlite3_bind_int(post, 8, p.getRemoteId()) == 0
            && sqlite3_step(post) == SQLITE_DONE && sqlite3_reset(post) == SQLITE_OK;
        // Read before the link inserts, each of which would replace it with its own rowid; here it
        // is the new post's id.
        const sqlite3_int64 postId = sqlite3_last_insert_rowid(db);
        for (int family = 0; ok && family < 2; ++family) {
            // Prepared anew for each post and family, and finalized after that family's links.
            ok = sqlite3_prepare_v2(db,
                     family ? "INSERT INTO post_tags (post_id, tag_id) VALUES (?, ?)"
                            : "INSERT INTO post_categories (post_id, category_id) VALUES (?, ?)",
                     -1, &link, nullptr)
                == SQLITE_OK;
            // index + 1 is the id the term received in the loop above.
            for (int index : family ? tagIndexes(n) : categoryIndexes(n)) {
                ok = ok && sqlite3_bind_int64(link, 1, postId) == 0
                    && sqlite3_bind_int(link, 2, index + 1) == 0
                    && sqlite3_step(link) == SQLITE_DONE && sqlite3_reset(link) == SQLITE_OK;
            }
            sqlite3_finalize(link);
        }
    }
    // sqlite3_finalize accepts null, so this also holds when the prepare never ran.
    sqlite3_finalize(post);
    // Commits only when every step succeeded; the result is false if the work failed or if the
    // COMMIT or ROLLBACK failed.
    return exec(db, ok ? "COMMIT" : "ROLLBACK") && ok;
}

void removeDatabaseFiles(const QString &path)
{
    // The database plus SQLite's rollback-journal, WAL and shared-memory side files; a missing
    // file only makes remove return false, which is ignored.
    for (const char *suffix : { "", "-journal", "-wal", "-shm" })
        QFile::remove(path + QLatin1String(suffix));
}

namespace {

// The list order and full-text indexes as the store makes them when it opens a file.
bool indexStoreFile(const QString &path)
{
    // A named connection, kept apart from any default connection in the process.
    const QString name = QStringLiteral("fixture-index");
    bool ok = false;
    {
        // The block ends this handle's life before removeDatabase runs, as Qt expects no live
        // handle for a connection it removes.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        ok = database.open() && PostIndex(database).prepare();
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool buildStoreFile(const QString &path, int count, bool withTerms)
{
    removeDatabaseFiles(path);
    // The target's directory may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3 *db = nullptr;
    // sqlite3_open creates the file, and the schema and rows are written through this one handle.
    // The handle is closed before Qt opens the same file to index it.
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
        && createSchema(db) && fillStore(db, count, withTerms);
    sqlite3_close(db);
    return ok && indexStoreFile(path);
}

} // namespace

// The model is the empty store with terms, the same cache file that makeStoreFile with count 0 and
// terms writes; it is built on first use.
bool addStoreIndexes(sqlite3 *db)
{
    const QString made = BenchSupport::scratchDir() + QStringLiteral("/fixtures/store-0-1.db");
    if (!QFile::exists(made) && !buildStoreFile(made, 0, true))
        return false;
    sqlite3 *source = nullptr;
    // Opened read-only: the cached model is only read.
    bool ok = sqlite3_open_v2(
                  QFile::encodeName(made).constData(), &source, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK;
    // Virtual tables and indexes before the triggers that write them; the full-text tables'
    // own shadow tables come with their virtual table.
    QList<QByteArray> statements, virtualTables;
    sqlite3_stmt *read = nullptr;
    // ORDER BY type = 'trigger' sorts false before true, so triggers come last. The third column
    // is 1 for virtual tables, whose names are kept to look up their settings.
    ok = ok
        && sqlite3_prepare_v2(source,
               "SELECT sql, name, sql LIKE 'CREATE VIRTUAL TABLE%' FROM sqlite_master WHERE sql "
               "IS NOT NULL AND (type IN ('index', 'trigger') OR sql LIKE 'CREATE VIRTUAL "
               "TABLE%') ORDER BY type = 'trigger'",
               -1, &read, nullptr)
            == SQLITE_OK;
    while (ok && sqlite3_step(read) == SQLITE_ROW) {
        // The text is copied into a QByteArray before the next step invalidates SQLite's pointer.
        statements.append(reinterpret_cast<const char *>(sqlite3_column_text(read, 0)));
        if (sqlite3_column_int(read, 2))
            virtualTables.append(reinterpret_cast<const char *>(sqlite3_column_text(read, 1)));
    }
    sqlite3_finalize(read);
    // A full-text table's settings (merge tuning and the like) live in its _config table.
    for (const QByteArray &table : std::as_const(virtualTables)) {
        // The table name is quoted as an identifier, and the version row is left out.
        const QByteArray sql = "SELECT k, v FROM \"" + table + "_config\" WHERE k <> 'version'";
        if (sqlite3_prepare_v2(source, sql.constData(), -1, &read, nullptr) != SQLITE_OK)
            continue; // not a full-text table (fts5vocab has no settings)
        while (sqlite3_step(read) == SQLITE_ROW) {
            // Single quotes are doubled so the text can sit inside an SQL string literal.
            const auto text = [read](int column) {
                return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(read, column)))
                    .replace('\'', "''");
            };
            // Integer settings go in bare, all others as quoted text.
            const QByteArray value
                = sqlite3_column_type(read, 1) == SQLITE_INTEGER ? text(1) : "'" + text(1) + "'";
            // FTS5's configuration command: an insert into the column named after the table, with
            // rank holding the value, sets option k on that table.
            statements.append("INSERT INTO \"" + table + "\" (\"" + table + "\", rank) VALUES ('"
                + text(0) + "', " + value + ")");
        }
        sqlite3_finalize(read);
    }
    // The source is closed before replaying, as everything needed has been read.
    sqlite3_close(source);
    // Replayed in the order gathered: indexes and virtual tables, then the triggers that write
    // them, then the settings. The first failure stops the rest.
    for (const QByteArray &statement : std::as_const(statements))
        ok = ok && exec(db, statement.constData());
    return ok;
}

bool makeStoreFile(const QString &path, int count, bool withTerms)
{
    // Built once per size and copied after that: 100,000 posts and their index take seconds.
    const QString made = BenchSupport::scratchDir()
        + QStringLiteral("/fixtures/store-%1-%2.db").arg(count).arg(withTerms ? 1 : 0);
    // A build that fails is removed, so no partial file is later copied as the cache; for 100,000
    // posts with terms the cache is fixtures/store-100000-1.db.
    if (!QFile::exists(made) && !buildStoreFile(made, count, withTerms)) {
        removeDatabaseFiles(made);
        return false;
    }
    // QFile::copy does not overwrite, so the old file and its side files go first.
    removeDatabaseFiles(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return QFile::copy(made, path);
}

std::int64_t monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are scaled to nanoseconds in 64 bits, the same reading the idle probe prints: 2 s
    // and 5 ns give 2000000005.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace Fixtures
