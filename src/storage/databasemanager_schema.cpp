// The store's tables, and what files of earlier layouts are given to reach today's.

#include "databasemanager.h"

#include "storage/storeddate.h"
#include "storage/storesupport.h"
#include "storage/termtables.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace StoreSupport;

namespace {

// A column that files written by earlier versions lack, and the statement that adds it.
struct AddedColumn
{
    const char *name;
    const char *statement;
    const char *adding;
    const char *failed;
};

// Adds the columns the table lacks, each logged once. Only the exact name counts; a column of
// another letter case makes the ALTER fail, logged, and the file stays usable for the rest.
template <std::size_t N>
void addMissingColumns(
    const QSqlDatabase &database, const char *table, const AddedColumn (&columns)[N])
{
    const QStringList present = columnsOf(database, table);
    if (present.isEmpty())
        return;
    for (const AddedColumn &column : columns) {
        if (present.contains(QLatin1String(column.name)))
            continue;
        qCDebug(lcDb) << column.adding;
        QSqlQuery alter = queryOn(database);
        if (!run(alter, sql(column.statement)))
            logFailure(column.failed, alter);
    }
}

// Files of earlier versions stored each publish date as the local wall-clock time, without a
// zone; they are read once in the zone this machine has now and stored as the instant they
// name, in one transaction. The file's user_version says it is done. When it fails, the dates
// stay as they were and are read as local times, as before.
constexpr int datesAsInstantsVersion = 1;

void storeDatesAsInstants(QSqlDatabase database)
{
    QSqlQuery version = queryOn(database);
    if (!run(version, QStringLiteral("PRAGMA user_version")) || !version.next()) {
        logFailure("读取数据库版本失败: ", version);
        return;
    }
    if (version.value(0).toInt() >= datesAsInstantsVersion)
        return;
    version.finish();

    if (!database.transaction()) {
        logFailure("发布日期转换为UTC时间失败: ", database.lastError().text());
        return;
    }
    bool ok = true;
    int converted = 0;
    QSqlQuery dates = queryOn(database);
    QSqlQuery update = queryOn(database);
    ok = run(dates,
             QStringLiteral("SELECT id, publish_date FROM posts WHERE publish_date IS NOT NULL"))
        && update.prepare(
            QStringLiteral("UPDATE posts SET publish_date = :publish_date WHERE id = :id"));
    while (ok && dates.next()) {
        const QVariant stored = dates.value(1);
        const QVariant instant = dateToColumn(dateFromColumn(stored));
        if (instant.isNull() || instant == stored)
            continue;
        update.bindValue(QStringLiteral(":publish_date"), instant);
        update.bindValue(QStringLiteral(":id"), dates.value(0));
        ok = update.exec();
        ++converted;
    }
    if (!ok && dates.lastError().isValid())
        logFailure("发布日期转换为UTC时间失败: ", dates);
    else if (!ok)
        logFailure("发布日期转换为UTC时间失败: ", update);
    QSqlQuery mark = queryOn(database);
    if (ok && !run(mark, QStringLiteral("PRAGMA user_version = %1").arg(datesAsInstantsVersion))) {
        logFailure("发布日期转换为UTC时间失败: ", mark);
        ok = false;
    }
    if (ok && !database.commit()) {
        logFailure("发布日期转换为UTC时间失败: ", database.lastError().text());
        ok = false;
    }
    if (!ok) {
        database.rollback();
        return;
    }
    if (converted > 0)
        qCDebug(lcDb) << "发布日期已按本机时区转换为UTC时间，文章数:" << converted;
}

} // namespace

bool DatabaseManager::createTables()
{
    QSqlQuery posts = queryOn(database);
    if (!run(posts,
            QStringLiteral("CREATE TABLE IF NOT EXISTS posts (id INTEGER PRIMARY KEY "
                           "AUTOINCREMENT, remote_id INTEGER DEFAULT -1, title TEXT NOT NULL, "
                           "content TEXT, excerpt TEXT, publish_date DATETIME, author TEXT, "
                           "status INTEGER, featured_image_url TEXT, unsent_changes INTEGER "
                           "DEFAULT 0, site_status TEXT, site_modified TEXT, featured_media "
                           "INTEGER DEFAULT -1, site_featured_media INTEGER DEFAULT -1, site_id "
                           "INTEGER NOT NULL DEFAULT 1, content_format TEXT, sent_html_hash TEXT, "
                           "site_edited_html TEXT, slug TEXT, sticky INTEGER, post_password TEXT, "
                           "comment_status TEXT, post_format TEXT, sticky_allowed INTEGER "
                           "DEFAULT 0, post_type TEXT NOT NULL DEFAULT 'post', parent_page "
                           "INTEGER DEFAULT 0, menu_order INTEGER DEFAULT 0)"))) {
        logFailure("创建posts表失败: ", posts);
        return false;
    }

    static const AddedColumn postColumns[] = {
        { "remote_id", "ALTER TABLE posts ADD COLUMN remote_id INTEGER DEFAULT -1",
            "添加remote_id列到posts表", "添加remote_id列失败: " },
        { "unsent_changes", "ALTER TABLE posts ADD COLUMN unsent_changes INTEGER DEFAULT 0",
            "添加unsent_changes列到posts表", "添加unsent_changes列失败: " },
        { "site_status", "ALTER TABLE posts ADD COLUMN site_status TEXT",
            "添加site_status列到posts表", "添加site_status列失败: " },
        { "site_modified", "ALTER TABLE posts ADD COLUMN site_modified TEXT",
            "添加site_modified列到posts表", "添加site_modified列失败: " },
        { "featured_media", "ALTER TABLE posts ADD COLUMN featured_media INTEGER DEFAULT -1",
            "添加featured_media列到posts表", "添加featured_media列失败: " },
        { "site_featured_media",
            "ALTER TABLE posts ADD COLUMN site_featured_media INTEGER DEFAULT -1",
            "添加site_featured_media列到posts表", "添加site_featured_media列失败: " },
        // Everything a file of one site holds belongs to site 1.
        { "site_id", "ALTER TABLE posts ADD COLUMN site_id INTEGER NOT NULL DEFAULT 1",
            "添加site_id列到posts表", "添加site_id列失败: " },
        // Older files hold HTML posts only, with none of the post settings set here.
        { "content_format", "ALTER TABLE posts ADD COLUMN content_format TEXT",
            "添加content_format列到posts表", "添加content_format列失败: " },
        { "sent_html_hash", "ALTER TABLE posts ADD COLUMN sent_html_hash TEXT",
            "添加sent_html_hash列到posts表", "添加sent_html_hash列失败: " },
        { "site_edited_html", "ALTER TABLE posts ADD COLUMN site_edited_html TEXT",
            "添加site_edited_html列到posts表", "添加site_edited_html列失败: " },
        { "slug", "ALTER TABLE posts ADD COLUMN slug TEXT", "添加slug列到posts表",
            "添加slug列失败: " },
        { "sticky", "ALTER TABLE posts ADD COLUMN sticky INTEGER", "添加sticky列到posts表",
            "添加sticky列失败: " },
        { "post_password", "ALTER TABLE posts ADD COLUMN post_password TEXT",
            "添加post_password列到posts表", "添加post_password列失败: " },
        { "comment_status", "ALTER TABLE posts ADD COLUMN comment_status TEXT",
            "添加comment_status列到posts表", "添加comment_status列失败: " },
        { "post_format", "ALTER TABLE posts ADD COLUMN post_format TEXT",
            "添加post_format列到posts表", "添加post_format列失败: " },
        { "sticky_allowed", "ALTER TABLE posts ADD COLUMN sticky_allowed INTEGER DEFAULT 0",
            "添加sticky_allowed列到posts表", "添加sticky_allowed列失败: " },
        // Older files hold posts only.
        { "post_type", "ALTER TABLE posts ADD COLUMN post_type TEXT NOT NULL DEFAULT 'post'",
            "添加post_type列到posts表", "添加post_type列失败: " },
        { "parent_page", "ALTER TABLE posts ADD COLUMN parent_page INTEGER DEFAULT 0",
            "添加parent_page列到posts表", "添加parent_page列失败: " },
        { "menu_order", "ALTER TABLE posts ADD COLUMN menu_order INTEGER DEFAULT 0",
            "添加menu_order列到posts表", "添加menu_order列失败: " },
    };
    addMissingColumns(database, "posts", postColumns);

    const struct
    {
        QString statement;
        const char *failure;
    } tables[] = {
        // AUTOINCREMENT: the id of a removed site is never given to another.
        { sql("CREATE TABLE IF NOT EXISTS sites (id INTEGER PRIMARY KEY AUTOINCREMENT, address "
              "TEXT NOT NULL DEFAULT '', username TEXT NOT NULL DEFAULT '', display_name TEXT NOT "
              "NULL DEFAULT '')"),
            "创建sites表失败: " },
        { sql("INSERT INTO sites (id) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM sites)"),
            "创建默认站点失败: " },
        { termTableStatement("categories", true), "创建categories表失败: " },
        { termTableStatement("tags", true), "创建tags表失败: " },
        { sql("CREATE TABLE IF NOT EXISTS post_categories (post_id INTEGER, category_id INTEGER, "
              "PRIMARY KEY (post_id, category_id), FOREIGN KEY (post_id) REFERENCES posts (id) ON "
              "DELETE CASCADE, FOREIGN KEY (category_id) REFERENCES categories (id) ON DELETE "
              "CASCADE)"),
            "创建post_categories表失败: " },
        { sql("CREATE TABLE IF NOT EXISTS post_tags (post_id INTEGER, tag_id INTEGER, PRIMARY KEY "
              "(post_id, tag_id), FOREIGN KEY (post_id) REFERENCES posts (id) ON DELETE CASCADE, "
              "FOREIGN KEY (tag_id) REFERENCES tags (id) ON DELETE CASCADE)"),
            "创建post_tags表失败: " },
    };
    for (const auto &table : tables) {
        QSqlQuery query = queryOn(database);
        if (!run(query, table.statement)) {
            logFailure(table.failure, query);
            return false;
        }
    }

    static const AddedColumn categoryColumns[] = {
        { "remote_id", "ALTER TABLE categories ADD COLUMN remote_id INTEGER",
            "添加remote_id列到categories表", "添加remote_id列失败: " },
    };
    addMissingColumns(database, "categories", categoryColumns);
    static const AddedColumn tagColumns[] = {
        { "remote_id", "ALTER TABLE tags ADD COLUMN remote_id INTEGER", "添加remote_id列到tags表",
            "添加remote_id列失败: " },
    };
    addMissingColumns(database, "tags", tagColumns);
    if (!migrateTermTables())
        return false;
    storeDatesAsInstants(database);
    return true;
}

// Files of one site kept each category (tag) name once in the whole file; now a name is unique
// within its site. SQLite cannot change a table's constraints in place, so the table is made
// anew with the same ids, which the link tables refer to, and the same next id; both tables in
// one transaction.
bool DatabaseManager::migrateTermTables()
{
    QList<const char *> tables;
    for (const char *table : { "categories", "tags" }) {
        if (!columnsOf(database, table).contains(QLatin1String("site_id")))
            tables.append(table);
    }
    if (tables.isEmpty())
        return true;

    // With foreign keys on, dropping the old table would first delete every link to it through
    // ON DELETE CASCADE. The switch has no effect inside a transaction.
    execute(database, "PRAGMA foreign_keys = OFF");
    bool ok = database.transaction();
    if (!ok)
        logFailure("重建分类和标签表失败: ", database.lastError().text());
    for (const char *table : std::as_const(tables)) {
        if (!ok)
            break;
        qCDebug(lcDb).noquote() << QStringLiteral("重建%1表，名称按站点区分").arg(table);
        const QString name = QLatin1String(table);
        const QString rebuilt = name + QStringLiteral("_by_site");
        const QString statements[] = {
            termTableStatement(rebuilt.toLatin1().constData(), false),
            QStringLiteral("INSERT INTO %1 (id, site_id, name, remote_id) SELECT id, 1, name, "
                           "remote_id FROM %2")
                .arg(rebuilt, name),
            QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT '%1', seq FROM "
                           "sqlite_sequence WHERE name = '%2' AND NOT EXISTS (SELECT 1 FROM "
                           "sqlite_sequence WHERE name = '%1')")
                .arg(rebuilt, name),
            QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ifnull((SELECT seq FROM "
                           "sqlite_sequence WHERE name = '%2'), 0)) WHERE name = '%1'")
                .arg(rebuilt, name),
            QStringLiteral("DROP TABLE %1").arg(name),
            QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(rebuilt, name),
        };
        for (const QString &statement : statements) {
            QSqlQuery query = queryOn(database);
            if (!run(query, statement)) {
                logFailure("重建分类和标签表失败: ", query);
                ok = false;
                break;
            }
        }
    }
    if (ok && !database.commit()) {
        logFailure("重建分类和标签表失败: ", database.lastError().text());
        ok = false;
    }
    if (!ok)
        database.rollback();
    execute(database, "PRAGMA foreign_keys = ON");
    return ok;
}
