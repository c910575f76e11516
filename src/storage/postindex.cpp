#include "postindex.h"
#include "storeddate.h"
#include "storesupport.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <iterator>

using namespace StoreSupport;

namespace {

const char *const listIndex = "posts_by_site_and_list_order";
const char *const pagesIndex = "pages_by_site_and_list_order";
const char *const searchObjects[] = { "post_search", "post_search_terms",
    "post_search_after_insert", "post_search_after_update", "post_search_after_delete" };

// The list order index holds the site and whether a post is published as expressions, so that
// only statements written for it (site_id + 0 = ... AND (status + 0 = 1) = ...) use it.
// listPosts() reads every post of a list with its content, which a scan and one sort do faster
// than a walk of this index with a look-up per row. A status number other than 0 and 1 (never
// written here) is no published post, and so one of the drafts, as in listPosts(). Files of one
// site had an index of the status number without the site; that one goes.
const char *const listIndexStatements[] = {
    "DROP INDEX IF EXISTS posts_by_list_order",
    "CREATE INDEX IF NOT EXISTS posts_by_site_and_list_order ON posts (site_id + 0, "
    "(status + 0 = 1), publish_date)",
    // The pages' list, of every status, from an index of the pages alone; the posts' lists
    // pass over the few pages their index holds.
    "CREATE INDEX IF NOT EXISTS pages_by_site_and_list_order ON posts (site_id + 0, "
    "publish_date) WHERE post_type = 'page'",
};

// A post's title, content and excerpt are indexed as one text, each followed by a space (see
// the header), on insert and on delete alike: a contentless FTS5 table forgets a row only when
// given exactly the values it indexed. One column instead of three makes the index about a
// third smaller (each trigram found in several of a post's texts no longer lists its positions
// once per column) and finds the same posts: a search term holds no white space, so it never
// matches a trigram that spans two of the texts.
#define QM_INDEXED_TEXT(row)                                                                       \
    "ifnull(" row "title, '') || ' ' || ifnull(" row "content, '') || ' ' || ifnull(" row          \
    "excerpt, '') || ' '"

const char *const createStatements[] = {
    "DROP TRIGGER IF EXISTS post_search_after_insert",
    "DROP TRIGGER IF EXISTS post_search_after_update",
    "DROP TRIGGER IF EXISTS post_search_after_delete",
    "DROP TABLE IF EXISTS post_search_terms",
    "DROP TABLE IF EXISTS post_search",
    "CREATE VIRTUAL TABLE post_search USING fts5(words, content='', columnsize=0, "
    "tokenize='trigram')",
    "CREATE VIRTUAL TABLE post_search_terms USING fts5vocab(post_search, 'row')",
    "CREATE TRIGGER post_search_after_insert AFTER INSERT ON posts BEGIN "
    "INSERT INTO post_search (rowid, words) VALUES (new.id, " QM_INDEXED_TEXT("new.") "); END",
    "CREATE TRIGGER post_search_after_delete AFTER DELETE ON posts BEGIN "
    "INSERT INTO post_search (post_search, rowid, words) VALUES ('delete', "
    "old.id, " QM_INDEXED_TEXT("old.") "); END",
    "CREATE TRIGGER post_search_after_update AFTER UPDATE OF id, title, content, excerpt ON posts "
    "BEGIN "
    // clang-format off
    "INSERT INTO post_search (post_search, rowid, words) VALUES ('delete', old.id, "
    QM_INDEXED_TEXT("old.") "); "
    "INSERT INTO post_search (rowid, words) VALUES (new.id, " QM_INDEXED_TEXT("new.") "); END",
    // clang-format on
    "INSERT INTO post_search (rowid, words) SELECT id, " QM_INDEXED_TEXT("") " FROM posts",
    // Filled in one go, the index is many segments of every size; FTS5 would go on merging
    // them a piece at a time on the following saves, some of which then wrote tens of
    // megabytes (a quarter to over a second at 100,000 posts). Merged into one segment now,
    // later saves only merge the small segments they make.
    "INSERT INTO post_search (post_search) VALUES ('optimize')",
    // Nor does a save take on a share of a merge still going on: the segments of a level are
    // merged at once when it holds 16 (FTS5's crisismerge), which over 3,000 saves into
    // 100,000 posts kept the slowest save under 10 ms of processor time (over 40 ms with FTS5's
    // incremental merging). A search reads a few more small segments for it.
    "INSERT INTO post_search (post_search, rank) VALUES ('automerge', 0)",
};

#undef QM_INDEXED_TEXT

int publishedOf(DatabaseManager::PostList list)
{
    return list == DatabaseManager::PostList::Published ? 1 : 0;
}

// Which rows a list holds; each form is the one its index is written for.
QString listFilter(DatabaseManager::PostList list)
{
    if (list == DatabaseManager::PostList::Pages)
        return QStringLiteral("site_id + 0 = :site_id AND post_type = 'page'");
    return QStringLiteral(
        "site_id + 0 = :site_id AND (status + 0 = 1) = :published AND post_type <> 'page'");
}

// Runs a statement of one list (its filter from listFilter()) with the list's values and more.
bool runList(QSqlQuery &query, const QString &sql, DatabaseManager::PostList list, int siteId,
    std::initializer_list<Binding> more)
{
    if (!query.prepare(sql))
        return false;
    query.bindValue(QStringLiteral(":site_id"), siteId);
    if (list != DatabaseManager::PostList::Pages)
        query.bindValue(QStringLiteral(":published"), publishedOf(list));
    for (const Binding &binding : more)
        query.bindValue(QLatin1String(binding.placeholder), binding.value);
    return query.exec();
}

// An FTS5 string: everything between double quotes is text, a quote inside written twice.
QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QStringList termsOf(const QString &search)
{
    QStringList terms;
    QString term;
    for (const QChar c : search) {
        if (c.isSpace()) {
            if (!term.isEmpty())
                terms.append(term);
            term.clear();
        } else {
            term.append(c);
        }
    }
    if (!term.isEmpty())
        terms.append(term);
    return terms;
}

} // namespace

PostIndex::PostIndex(const QSqlDatabase &siteDatabase, int siteIdValue)
    : database(siteDatabase)
    , siteId(siteIdValue)
{ }

bool PostIndex::prepare()
{
    QSqlQuery present = queryOn(database);
    if (!run(present,
            QStringLiteral("SELECT (SELECT COUNT(*) FROM sqlite_master WHERE name IN (:a, :b, :c, "
                           ":d, :e)), (SELECT COUNT(*) FROM sqlite_master WHERE name IN (:list, :pages)), "
                           "(SELECT group_concat(name) FROM pragma_table_info(:a))"),
            { { ":a", QLatin1String(searchObjects[0]) }, { ":b", QLatin1String(searchObjects[1]) },
                { ":c", QLatin1String(searchObjects[2]) },
                { ":d", QLatin1String(searchObjects[3]) },
                { ":e", QLatin1String(searchObjects[4]) }, { ":list", QLatin1String(listIndex) },
                { ":pages", QLatin1String(pagesIndex) } })
        || !present.next()) {
        logFailure("建立文章搜索索引失败: ", present);
        return false;
    }
    // An index of the earlier layout (a column for each text) is made anew in this one.
    const bool searchWhole = present.value(0).toInt() == int(std::size(searchObjects))
        && present.value(2).toString() == QLatin1String("words");
    const bool listWhole = present.value(1).toInt() == 2;
    present.finish();
    if (searchWhole && listWhole)
        return true;

    // Whatever part of it an interrupted or foreign change left is made anew, with the posts
    // as they are now; nothing of it stays when one statement fails. The full-text index is
    // left alone when only the list order index is missing: filling it anew takes a while.
    if (!database.transaction()) {
        logFailure("建立文章搜索索引失败: ", database.lastError().text());
        return false;
    }
    QList<const char *> statements(
        std::cbegin(listIndexStatements), std::cend(listIndexStatements));
    if (!searchWhole)
        statements.append(
            QList<const char *>(std::cbegin(createStatements), std::cend(createStatements)));
    for (const char *statement : std::as_const(statements)) {
        QSqlQuery query = queryOn(database);
        if (!run(query, QString::fromUtf8(statement))) {
            logFailure("建立文章搜索索引失败: ", query);
            database.rollback();
            return false;
        }
    }
    if (!database.commit()) {
        logFailure("建立文章搜索索引失败: ", database.lastError().text());
        database.rollback();
        return false;
    }
    return true;
}

bool PostIndex::matchExpression(const QString &search, Filter &filter, QString &expression)
{
    QStringList parts;
    for (const QString &term : termsOf(search)) {
        const qsizetype characters = term.toUcs4().size();
        if (characters >= 3) {
            parts.append(quoted(term));
            continue;
        }
        if (characters < 2)
            continue;
        // The trigrams that start with the two characters, as the index folded their case.
        const QString prefix = term.toLower();
        QSqlQuery trigrams = queryOn(database);
        if (!run(trigrams,
                QStringLiteral("SELECT term FROM post_search_terms WHERE term >= :low AND term "
                               "< :high"),
                { { ":low", prefix }, { ":high", prefix + QChar(0xDBFF) + QChar(0xDFFF) } })) {
            logFailure("搜索文章失败: ", trigrams);
            return false;
        }
        QStringList alternatives;
        while (trigrams.next())
            alternatives.append(quoted(trigrams.value(0).toString()));
        if (alternatives.isEmpty()) {
            filter = Filter::Nothing;
            return true;
        }
        parts.append(
            QLatin1Char('(') + alternatives.join(QLatin1String(" OR ")) + QLatin1Char(')'));
    }
    filter = parts.isEmpty() ? Filter::Everything : Filter::Match;
    // Spelled out: FTS5 takes no implicit AND next to a parenthesis.
    expression = parts.join(QLatin1String(" AND "));
    return true;
}

int PostIndex::count(DatabaseManager::PostList list, const QString &search)
{
    Filter filter = Filter::Everything;
    QString expression;
    if (!matchExpression(search, filter, expression))
        return -1;
    if (filter == Filter::Nothing)
        return 0;

    QSqlQuery query = queryOn(database);
    const QString where = listFilter(list);
    const bool counted = filter == Filter::Everything
        ? runList(query, QStringLiteral("SELECT COUNT(*) FROM posts WHERE ") + where, list,
            siteId, {})
        : runList(query,
            QStringLiteral("SELECT COUNT(*) FROM posts WHERE ") + where
                + QStringLiteral(
                    " AND id IN (SELECT rowid FROM post_search WHERE post_search MATCH :match)"),
            list, siteId, { { ":match", expression } });
    if (!counted || !query.next()) {
        logFailure(filter == Filter::Everything ? "统计文章失败: " : "搜索文章失败: ", query);
        return -1;
    }
    return query.value(0).toInt();
}

QList<DatabaseManager::ListedPost> PostIndex::page(
    DatabaseManager::PostList list, const QString &search, int offset, int limit)
{
    Filter filter = Filter::Everything;
    QString expression;
    if (!matchExpression(search, filter, expression) || filter == Filter::Nothing)
        return {};

    // The list order index gives the rows in order, so a window costs its own rows and the
    // ones before it, never a sort of the whole list; a search checks each against the set of
    // posts the full-text index found.
    QSqlQuery query = queryOn(database);
    const QString select = QStringLiteral("SELECT id, title, publish_date, status, site_status, "
                                          "remote_id, parent_page FROM posts WHERE ")
        + listFilter(list);
    const QString order = QStringLiteral(" ORDER BY publish_date DESC, id DESC LIMIT :limit OFFSET "
                                         ":offset");
    const bool listed = filter == Filter::Everything
        ? runList(query, select + order, list, siteId,
            { { ":limit", limit }, { ":offset", qMax(offset, 0) } })
        : runList(query,
            select
                + QStringLiteral(
                    " AND id IN (SELECT rowid FROM post_search WHERE post_search MATCH :match)")
                + order,
            list, siteId,
            { { ":match", expression }, { ":limit", limit }, { ":offset", qMax(offset, 0) } });
    if (!listed) {
        logFailure(filter == Filter::Everything ? "获取文章失败: " : "搜索文章失败: ", query);
        return {};
    }

    QList<DatabaseManager::ListedPost> posts;
    while (query.next()) {
        DatabaseManager::ListedPost post;
        post.id = query.value(0).toInt();
        post.title = query.value(1).toString();
        post.publishDate = dateFromColumn(query.value(2));
        post.status = query.value(3).toInt() == 1 ? PostStatus::Published : PostStatus::Draft;
        post.siteStatus = siteStatusFromWord(query.value(4).toString());
        post.remoteId = query.value(5).isNull() ? -1 : query.value(5).toInt();
        post.parentId = qMax(query.value(6).toInt(), 0);
        posts.append(post);
    }
    // A failure half-way (a damaged page, say) must not pass for the end of the list.
    if (query.lastError().isValid()) {
        logFailure("获取文章失败: ", query);
        return {};
    }
    return posts;
}
