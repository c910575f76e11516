#include "databasemanager.h"
#include "postindex.h"
#include "storeddate.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <initializer_list>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcDb, "quillmate.db")

std::unique_ptr<DatabaseManager> theInstance;

// QSqlQuery(QSqlDatabase) takes an invalid handle to mean the default connection, so a store
// that was never initialised would run on whatever connection has that name. A query made
// from the handle's own driver fails instead ("Driver not loaded"). Every query walks its rows
// once, front to back, so none needs the copy of each row that Qt keeps for scrolling back.
QSqlQuery queryOn(const QSqlDatabase &database)
{
    QSqlQuery query(database.driver()->createResult());
    query.setForwardOnly(true);
    return query;
}

struct Binding
{
    const char *placeholder;
    QVariant value;
};

// Prepares, binds and runs one statement. A statement that did not compile is not run: exec()
// would replace the driver's reason with a misleading "Parameter count mismatch".
bool run(QSqlQuery &query, const QString &sql, std::initializer_list<Binding> bindings = {})
{
    if (!query.prepare(sql))
        return false;
    for (const Binding &binding : bindings)
        query.bindValue(QLatin1String(binding.placeholder), binding.value);
    return query.exec();
}

// One line per failed statement: the fixed prefix (ending in ": ") directly followed by the
// driver's error text, which is empty when a statement ran but found nothing.
void logFailure(const char *prefix, const QSqlQuery &query)
{
    qCDebug(lcDb).noquote() << QString::fromUtf8(prefix) + query.lastError().text();
}

// Categories and tags are stored, listed and linked the same way; only the tables, the
// statements and the messages differ.
struct TermFamily
{
    const char *findByName;
    const char *insert;
    const char *update;
    const char *listAll;
    const char *ofPost;
    const char *link;
    const char *linkPlaceholder;
    const char *deleteLinks;
    const char *allLinks;
    const char *publishedLinks;
    const char *usingExisting;
    const char *created;
    const char *saveFailed;
    const char *listFailed;
    const char *ofPostFailed;
    const char *linkFailed;
    const char *deleteLinksFailed;
    const char *startLinking;
    const char *linkCount;
    const char *processing;
    const char *foundExisting;
    const char *releaseRemoteId;
    const char *setRemoteId;
    const char *setRemoteIdFailed;
    const char *withRemoteId;
    const char *forgetRemoteId;
};

const TermFamily categoryFamily = {
    "SELECT id FROM categories WHERE name = :name",
    "INSERT INTO categories (name) VALUES (:name)",
    "UPDATE categories SET name = :name WHERE id = :id",
    "SELECT id, name FROM categories ORDER BY name",
    "SELECT c.id, c.name FROM categories c JOIN post_categories pc ON c.id = pc.category_id "
    "WHERE pc.post_id = :post_id",
    "INSERT OR IGNORE INTO post_categories (post_id, category_id) VALUES (:post_id, "
    ":category_id)",
    ":category_id",
    "DELETE FROM post_categories WHERE post_id = :post_id",
    "SELECT post_id, category_id FROM post_categories ORDER BY post_id, category_id",
    "SELECT post_id, category_id FROM post_categories WHERE post_id IN (SELECT id FROM posts "
    "WHERE status = 1) ORDER BY post_id, category_id",
    "使用已存在的分类: ID=",
    "创建新分类: ID=",
    "保存分类失败: ",
    "获取分类失败: ",
    "获取文章分类失败: ",
    "添加文章分类失败: ",
    "删除文章分类关联失败: ",
    "开始处理文章分类关联，文章ID=",
    "，分类数量=",
    "正在处理分类: ",
    "找到已存在的分类: ID=",
    "UPDATE categories SET remote_id = NULL WHERE remote_id = :remote_id AND id <> :id",
    "UPDATE categories SET remote_id = :remote_id WHERE id = :id",
    "记录分类的站点ID失败: ",
    "SELECT id, remote_id FROM categories WHERE remote_id IS NOT NULL",
    "UPDATE categories SET remote_id = NULL WHERE id = :id",
};

const TermFamily tagFamily = {
    "SELECT id FROM tags WHERE name = :name",
    "INSERT INTO tags (name) VALUES (:name)",
    "UPDATE tags SET name = :name WHERE id = :id",
    "SELECT id, name FROM tags ORDER BY name",
    "SELECT t.id, t.name FROM tags t JOIN post_tags pt ON t.id = pt.tag_id "
    "WHERE pt.post_id = :post_id",
    "INSERT OR IGNORE INTO post_tags (post_id, tag_id) VALUES (:post_id, :tag_id)",
    ":tag_id",
    "DELETE FROM post_tags WHERE post_id = :post_id",
    "SELECT post_id, tag_id FROM post_tags ORDER BY post_id, tag_id",
    "SELECT post_id, tag_id FROM post_tags WHERE post_id IN (SELECT id FROM posts WHERE status "
    "= 1) ORDER BY post_id, tag_id",
    "使用已存在的标签: ID=",
    "创建新标签: ID=",
    "保存标签失败: ",
    "获取标签失败: ",
    "获取文章标签失败: ",
    "添加文章标签失败: ",
    "删除文章标签关联失败: ",
    "开始处理文章标签关联，文章ID=",
    "，标签数量=",
    "正在处理标签: ",
    "找到已存在的标签: ID=",
    "UPDATE tags SET remote_id = NULL WHERE remote_id = :remote_id AND id <> :id",
    "UPDATE tags SET remote_id = :remote_id WHERE id = :id",
    "记录标签的站点ID失败: ",
    "SELECT id, remote_id FROM tags WHERE remote_id IS NOT NULL",
    "UPDATE tags SET remote_id = NULL WHERE id = :id",
};

QString sql(const char *text)
{
    return QString::fromUtf8(text);
}

template <typename Term>
bool saveTerm(const QSqlDatabase &database, const TermFamily &family, Term &term)
{
    if (term.getId() == -1 && !term.getName().isEmpty()) {
        QSqlQuery lookup = queryOn(database);
        if (run(lookup, sql(family.findByName), { { ":name", term.getName() } }) && lookup.next()) {
            term.setId(lookup.value(0).toInt());
            qCDebug(lcDb) << family.usingExisting << term.getId() << "名称=" << term.getName();
            return true;
        }
    }

    const bool inserting = term.getId() == -1;
    QSqlQuery query = queryOn(database);
    const bool saved = inserting
        ? run(query, sql(family.insert), { { ":name", term.getName() } })
        : run(query, sql(family.update), { { ":name", term.getName() }, { ":id", term.getId() } });
    if (!saved) {
        logFailure(family.saveFailed, query);
        return false;
    }
    if (inserting) {
        term.setId(query.lastInsertId().toInt());
        qCDebug(lcDb) << family.created << term.getId() << "名称=" << term.getName();
    }
    return true;
}

template <typename Term> QList<Term> readTerms(QSqlQuery &query)
{
    QList<Term> terms;
    while (query.next())
        terms.append(Term(query.value(0).toInt(), query.value(1).toString()));
    return terms;
}

template <typename Term>
QList<Term> allTerms(const QSqlDatabase &database, const TermFamily &family)
{
    QSqlQuery query = queryOn(database);
    if (!run(query, sql(family.listAll))) {
        logFailure(family.listFailed, query);
        return {};
    }
    return readTerms<Term>(query);
}

template <typename Term>
QList<Term> termsOfPost(const QSqlDatabase &database, const TermFamily &family, int postId)
{
    QSqlQuery query = queryOn(database);
    if (!run(query, sql(family.ofPost), { { ":post_id", postId } })) {
        logFailure(family.ofPostFailed, query);
        return {};
    }
    return readTerms<Term>(query);
}

bool addLink(const QSqlDatabase &database, const TermFamily &family, int postId, int termId)
{
    QSqlQuery query = queryOn(database);
    if (!run(query, sql(family.link),
            { { ":post_id", postId }, { family.linkPlaceholder, termId } })) {
        logFailure(family.linkFailed, query);
        return false;
    }
    return true;
}

// Replaces the post's links by the named terms, creating terms that do not exist yet.
// Each statement stands on its own: a failure skips that name and the others go on. The
// look-up and the link statement are prepared once for all the names.
template <typename Term>
void relinkTerms(
    const QSqlDatabase &database, const TermFamily &family, int postId, const QStringList &names)
{
    QSqlQuery unlink = queryOn(database);
    if (!run(unlink, sql(family.deleteLinks), { { ":post_id", postId } }))
        logFailure(family.deleteLinksFailed, unlink);

    QSqlQuery lookup = queryOn(database);
    const bool lookupReady = lookup.prepare(sql(family.findByName));
    QSqlQuery link = queryOn(database);
    const bool linkReady = link.prepare(sql(family.link));
    const auto linkTo = [&](int termId) {
        if (linkReady) {
            link.bindValue(QStringLiteral(":post_id"), postId);
            link.bindValue(QLatin1String(family.linkPlaceholder), termId);
        }
        // A statement that did not compile is not run (see run()).
        if (!linkReady || !link.exec())
            logFailure(family.linkFailed, link);
    };

    qCDebug(lcDb) << family.startLinking << postId << family.linkCount << names.size();
    for (const QString &name : names) {
        qCDebug(lcDb).nospace() << family.processing << name;

        if (lookupReady) {
            lookup.bindValue(QStringLiteral(":name"), name);
            if (lookup.exec() && lookup.next()) {
                const int termId = lookup.value(0).toInt();
                lookup.finish();
                qCDebug(lcDb) << family.foundExisting << termId << "名称=" << name;
                linkTo(termId);
                continue;
            }
            lookup.finish();
        }

        Term term(-1, name);
        if (saveTerm(database, family, term)) {
            qCDebug(lcDb) << family.created << term.getId() << "名称=" << name;
            linkTo(term.getId());
        }
    }
}

// The names of the terms linked to each listed post, by post id, read with two statements
// for all posts instead of one per post: the terms, then the links as pairs of ids. Per post
// the names come as termsOfPost() gives them: its join walks the link table's primary key
// (post id, term id), so in term id order, which the statement here asks for explicitly; a
// link to a term that has no row is left out, as the join leaves it out. Nothing when a
// statement fails; the caller then asks per post, which logs the failures as it always did.
std::optional<QHash<int, QStringList>> termNamesByPost(
    const QSqlDatabase &database, const TermFamily &family, bool publishedOnly)
{
    QSqlQuery terms = queryOn(database);
    if (!run(terms, sql(family.listAll)))
        return std::nullopt;
    QHash<int, QString> nameOfTerm;
    while (terms.next())
        nameOfTerm.insert(terms.value(0).toInt(), terms.value(1).toString());

    QSqlQuery links = queryOn(database);
    if (!run(links, sql(publishedOnly ? family.publishedLinks : family.allLinks)))
        return std::nullopt;
    QHash<int, QStringList> names;
    int currentPost = 0;
    QStringList *current = nullptr;
    while (links.next()) {
        const int postId = links.value(0).toInt();
        const auto term = nameOfTerm.constFind(links.value(1).toInt());
        if (term == nameOfTerm.constEnd())
            continue;
        if (!current || postId != currentPost) {
            currentPost = postId;
            current = &names[postId];
        }
        current->append(*term);
    }
    return names;
}

// Whether termNamesByPost() would read the terms in bulk: its statements compile.
bool termLinksReadable(const QSqlDatabase &database, const TermFamily &family, bool publishedOnly)
{
    // A missing table or column shows when the statement compiles; running it would also sort
    // every link only to throw the rows away.
    QSqlQuery terms = queryOn(database);
    QSqlQuery links = queryOn(database);
    return terms.prepare(sql(family.listAll))
        && links.prepare(sql(publishedOnly ? family.publishedLinks : family.allLinks));
}

QString postListStatement(bool publishedOnly)
{
    QString statement = QStringLiteral("SELECT id, title, content, excerpt, publish_date, "
                                       "author, status, featured_image_url FROM posts");
    if (publishedOnly)
        statement += QStringLiteral(" WHERE status = 1");
    statement += QStringLiteral(" ORDER BY publish_date DESC");
    return statement;
}

// Names and runs the statement of the post lists; a failure is logged.
bool runPostList(QSqlQuery &query, bool publishedOnly)
{
    const QString statement = postListStatement(publishedOnly);
    qCDebug(lcDb).noquote() << QStringLiteral("执行查询获取文章: ") + statement;
    if (run(query, statement))
        return true;
    logFailure("获取文章失败: ", query);
    return false;
}

template <typename Term> QStringList namesOf(const QList<Term> &terms)
{
    QStringList names;
    for (const Term &term : terms)
        names.append(term.getName());
    return names;
}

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
    QSqlQuery info = queryOn(database);
    if (!run(info, QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table))))
        return;
    QStringList present;
    while (info.next())
        present.append(info.value(1).toString());
    for (const AddedColumn &column : columns) {
        if (present.contains(QLatin1String(column.name)))
            continue;
        qCDebug(lcDb) << column.adding;
        QSqlQuery alter = queryOn(database);
        if (!run(alter, sql(column.statement)))
            logFailure(column.failed, alter);
    }
}

} // namespace

DatabaseManager *DatabaseManager::instance()
{
    if (!theInstance) {
        theInstance.reset(new DatabaseManager);
        // Whoever forgets release() still gets the store closed while Qt is alive: left to
        // static destruction, the SQL driver would already be gone.
        qAddPostRoutine(&DatabaseManager::release);
    }
    return theInstance.get();
}

void DatabaseManager::release()
{
    theInstance.reset();
}

DatabaseManager::~DatabaseManager()
{
    close();
}

bool DatabaseManager::initialize()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // A failure here shows up when the file is opened.
    if (!QDir(location).exists())
        QDir().mkpath(location);

    // The registration outlives this object (it is never removed), so a later initialize()
    // takes it up again: registering the name anew would drop the old connection with a
    // warning and cut off every handle still pointing at it.
    const QString connectionName = QLatin1String(QSqlDatabase::defaultConnection);
    if (QSqlDatabase::contains(connectionName))
        database = QSqlDatabase::database(connectionName, false);
    else
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    database.close();
    database.setDatabaseName(location + QStringLiteral("/quillmate.db"));

    if (!database.open()) {
        qCDebug(lcDb) << "数据库连接失败";
        return false;
    }
    qCDebug(lcDb) << "数据库连接成功";

    // SQLite only honours the ON DELETE CASCADE clauses with this switched on, per connection.
    QSqlQuery foreignKeys = queryOn(database);
    if (!run(foreignKeys, QStringLiteral("PRAGMA foreign_keys = ON")))
        logFailure("启用外键约束失败: ", foreignKeys);

    if (!createTables())
        return false;

    // A commit then appends to the write-ahead log without waiting for the disk; the file
    // still cannot be corrupted by a crash, at worst the last commits before a power cut are
    // lost. Neither setting changes what the store reads or writes, so a failure only costs
    // speed.
    for (const char *pragma : { "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL" }) {
        QSqlQuery query = queryOn(database);
        if (!run(query, sql(pragma)))
            logFailure("设置数据库日志模式失败: ", query);
    }
    // The lists are sorted by publish date, which has no index, so SQLite sorts every listed
    // row; past a couple of megabytes it spills the sort to a temporary file, written and read
    // back on each listing. Kept in memory instead, 10,000 posts list about a tenth faster.
    QSqlQuery tempStore = queryOn(database);
    if (!run(tempStore, QStringLiteral("PRAGMA temp_store = MEMORY")))
        logFailure("设置数据库临时存储失败: ", tempStore);
    // Without its indexes the store still keeps and lists posts; only search is missing.
    PostIndex(database).prepare();
    return true;
}

bool DatabaseManager::createTables()
{
    QSqlQuery posts = queryOn(database);
    if (!run(posts,
            QStringLiteral("CREATE TABLE IF NOT EXISTS posts (id INTEGER PRIMARY KEY "
                           "AUTOINCREMENT, remote_id INTEGER DEFAULT -1, title TEXT NOT NULL, "
                           "content TEXT, excerpt TEXT, publish_date DATETIME, author TEXT, "
                           "status INTEGER, featured_image_url TEXT, unsent_changes INTEGER "
                           "DEFAULT 0)"))) {
        logFailure("创建posts表失败: ", posts);
        return false;
    }

    static const AddedColumn postColumns[] = {
        { "remote_id", "ALTER TABLE posts ADD COLUMN remote_id INTEGER DEFAULT -1",
            "添加remote_id列到posts表", "添加remote_id列失败: " },
        { "unsent_changes", "ALTER TABLE posts ADD COLUMN unsent_changes INTEGER DEFAULT 0",
            "添加unsent_changes列到posts表", "添加unsent_changes列失败: " },
    };
    addMissingColumns(database, "posts", postColumns);

    const struct
    {
        const char *statement;
        const char *failure;
    } tables[] = {
        { "CREATE TABLE IF NOT EXISTS categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT "
          "NOT NULL UNIQUE, remote_id INTEGER)",
            "创建categories表失败: " },
        { "CREATE TABLE IF NOT EXISTS tags (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
          "NULL UNIQUE, remote_id INTEGER)",
            "创建tags表失败: " },
        { "CREATE TABLE IF NOT EXISTS post_categories (post_id INTEGER, category_id INTEGER, "
          "PRIMARY KEY (post_id, category_id), FOREIGN KEY (post_id) REFERENCES posts (id) ON "
          "DELETE CASCADE, FOREIGN KEY (category_id) REFERENCES categories (id) ON DELETE CASCADE)",
            "创建post_categories表失败: " },
        { "CREATE TABLE IF NOT EXISTS post_tags (post_id INTEGER, tag_id INTEGER, PRIMARY KEY "
          "(post_id, tag_id), FOREIGN KEY (post_id) REFERENCES posts (id) ON DELETE CASCADE, "
          "FOREIGN KEY (tag_id) REFERENCES tags (id) ON DELETE CASCADE)",
            "创建post_tags表失败: " },
    };
    for (const auto &table : tables) {
        QSqlQuery query = queryOn(database);
        if (!run(query, sql(table.statement))) {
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
    return true;
}

void DatabaseManager::close()
{
    // SQLite rolls back a transaction that is still open when its connection closes.
    batchOpen = false;
    database.close();
}

bool DatabaseManager::beginBatch()
{
    if (batchOpen) {
        qCDebug(lcDb) << "开始批量保存失败: 已有未结束的批量保存";
        return false;
    }
    // A closed connection keeps the error of whatever failed last, which would mislead here.
    if (!database.isOpen()) {
        qCDebug(lcDb) << "开始批量保存失败: 数据库未打开";
        return false;
    }
    if (!database.transaction()) {
        qCDebug(lcDb).noquote() << QStringLiteral("开始批量保存失败: ")
                + database.lastError().text();
        return false;
    }
    batchOpen = true;
    return true;
}

bool DatabaseManager::commitBatch()
{
    if (!batchOpen) {
        qCDebug(lcDb) << "提交批量保存失败: 没有未结束的批量保存";
        return false;
    }
    batchOpen = false;
    if (database.commit())
        return true;
    qCDebug(lcDb).noquote() << QStringLiteral("提交批量保存失败: ") + database.lastError().text();
    // A failed COMMIT can leave the transaction open; nothing of it may stay.
    database.rollback();
    return false;
}

bool DatabaseManager::rollbackBatch()
{
    if (!batchOpen) {
        qCDebug(lcDb) << "回滚批量保存失败: 没有未结束的批量保存";
        return false;
    }
    batchOpen = false;
    if (database.rollback())
        return true;
    qCDebug(lcDb).noquote() << QStringLiteral("回滚批量保存失败: ") + database.lastError().text();
    return false;
}

bool DatabaseManager::savePost(Post &post)
{
    qCDebug(lcDb) << "保存文章到数据库: ID=" << post.getId() << "远程ID=" << post.getRemoteId()
                  << "标题=" << post.getTitle() << "状态=" << post.getStatus();

    // Outside a batch the post's statements share one transaction of their own: one commit
    // instead of one per statement. A statement that fails inside it loses only its own effect,
    // just as it would on its own, so the rows written are the same.
    const int originalId = post.getId();
    const bool ownTransaction = !batchOpen && database.transaction();

    bool updating = false;
    if (post.getId() < 1) {
        qCDebug(lcDb) << "插入本地创建的新文章，远程ID=" << post.getRemoteId();
    } else {
        QSqlQuery lookup = queryOn(database);
        updating = run(lookup, QStringLiteral("SELECT id FROM posts WHERE id = :id"),
                       { { ":id", post.getId() } })
            && lookup.next();
        if (updating)
            qCDebug(lcDb) << "更新已存在的文章: ID=" << post.getId()
                          << "远程ID=" << post.getRemoteId();
        else
            qCDebug(lcDb) << "插入新文章: ID=" << post.getId() << "远程ID=" << post.getRemoteId();
    }

    const QString statement = updating
        ? QStringLiteral("UPDATE posts SET title = :title, content = :content, excerpt = "
                         ":excerpt, publish_date = :publish_date, author = :author, status = "
                         ":status, featured_image_url = :featured_image_url, remote_id = "
                         ":remote_id WHERE id = :id")
        : QStringLiteral("INSERT INTO posts (title, content, excerpt, publish_date, author, "
                         "status, featured_image_url, remote_id) VALUES (:title, :content, "
                         ":excerpt, :publish_date, :author, :status, :featured_image_url, "
                         ":remote_id)");
    // The driver binds a null QString as NULL, which the NOT NULL title refuses; an untitled
    // post is stored with an empty title instead.
    const QString title = post.getTitle().isNull() ? QStringLiteral("") : post.getTitle();

    QSqlQuery query = queryOn(database);
    bool saved = query.prepare(statement);
    if (saved) {
        query.bindValue(QStringLiteral(":remote_id"), post.getRemoteId());
        query.bindValue(QStringLiteral(":title"), title);
        query.bindValue(QStringLiteral(":content"), post.getContent());
        query.bindValue(QStringLiteral(":excerpt"), post.getExcerpt());
        query.bindValue(QStringLiteral(":publish_date"), post.getPublishDate());
        query.bindValue(QStringLiteral(":author"), post.getAuthor());
        query.bindValue(QStringLiteral(":status"), post.getStatus());
        query.bindValue(QStringLiteral(":featured_image_url"), post.getFeaturedImageUrl());
        if (updating)
            query.bindValue(QStringLiteral(":id"), post.getId());
        saved = query.exec();
    }
    if (!saved) {
        qCDebug(lcDb).noquote() << QStringLiteral("保存文章失败: ") + query.lastError().text()
                                << QStringLiteral("SQL=") + statement;
        if (ownTransaction)
            database.rollback();
        return false;
    }

    if (!updating) {
        post.setId(query.lastInsertId().toInt());
        qCDebug(lcDb).nospace() << "为新文章分配ID: " << post.getId();
    }

    // An empty list leaves the stored links alone rather than clearing them.
    if (!post.getCategories().isEmpty())
        relinkTerms<Category>(database, categoryFamily, post.getId(), post.getCategories());
    if (!post.getTags().isEmpty())
        relinkTerms<Tag>(database, tagFamily, post.getId(), post.getTags());

    if (ownTransaction && !database.commit()) {
        const QString reason = database.lastError().text();
        database.rollback();
        post.setId(originalId);
        qCDebug(lcDb).noquote() << QStringLiteral("保存文章失败: ") + reason
                                << QStringLiteral("SQL=COMMIT");
        return false;
    }

    qCDebug(lcDb) << "文章保存成功: ID=" << post.getId() << "标题=" << post.getTitle();
    return true;
}

bool DatabaseManager::deletePost(int id)
{
    // The post's category and tag links go with it through ON DELETE CASCADE.
    QSqlQuery query = queryOn(database);
    if (!run(query, QStringLiteral("DELETE FROM posts WHERE id = :id"), { { ":id", id } })) {
        logFailure("删除文章失败: ", query);
        return false;
    }
    return true;
}

QList<Post> DatabaseManager::getAllPosts(bool publishedOnly)
{
    QSqlQuery query = queryOn(database);
    if (!runPostList(query, publishedOnly))
        return {};

    const std::optional<QHash<int, QStringList>> categoriesOf
        = termNamesByPost(database, categoryFamily, publishedOnly);
    const std::optional<QHash<int, QStringList>> tagsOf
        = termNamesByPost(database, tagFamily, publishedOnly);

    QList<Post> posts;
    while (query.next()) {
        const int id = query.value(0).toInt();
        const QString title = query.value(1).toString();
        const int status = query.value(6).toInt();
        qCDebug(lcDb) << "加载文章: ID=" << id << "标题=" << title << "状态=" << status;

        Post post(id, title, query.value(2).toString(), query.value(3).toString(),
            dateFromColumn(query.value(4)), query.value(5).toString(), status);
        post.setFeaturedImageUrl(query.value(7).toString());
        post.setCategories(categoriesOf ? categoriesOf->value(id) : namesOf(getPostCategories(id)));
        post.setTags(tagsOf ? tagsOf->value(id) : namesOf(getPostTags(id)));
        posts.append(post);
    }

    qCDebug(lcDb).nospace() << "从数据库加载了 " << posts.size() << " 篇文章"
                            << (publishedOnly ? " (仅已发布)" : " (全部)");
    return posts;
}

QList<DatabaseManager::ListedPost> DatabaseManager::listPosts(bool publishedOnly)
{
    QSqlQuery query = queryOn(database);
    if (!runPostList(query, publishedOnly))
        return {};

    // Where getAllPosts() cannot read the terms in bulk, it asks per post, and each of those
    // statements logs its failure; so does this, between the same lines.
    const bool categoriesReadable = termLinksReadable(database, categoryFamily, publishedOnly);
    const bool tagsReadable = termLinksReadable(database, tagFamily, publishedOnly);

    QList<ListedPost> posts;
    while (query.next()) {
        ListedPost post;
        post.id = query.value(0).toInt();
        post.title = query.value(1).toString();
        post.status = query.value(6).toInt();
        qCDebug(lcDb) << "加载文章: ID=" << post.id << "标题=" << post.title
                      << "状态=" << post.status;
        post.publishDate = dateFromColumn(query.value(4));
        if (!categoriesReadable)
            getPostCategories(post.id);
        if (!tagsReadable)
            getPostTags(post.id);
        posts.append(post);
    }

    qCDebug(lcDb).nospace() << "从数据库加载了 " << posts.size() << " 篇文章"
                            << (publishedOnly ? " (仅已发布)" : " (全部)");
    return posts;
}

int DatabaseManager::countPosts(PostList list, const QString &search)
{
    return PostIndex(database).count(list, search);
}

QList<DatabaseManager::ListedPost> DatabaseManager::listPostsPage(
    PostList list, int offset, int limit, const QString &search)
{
    return PostIndex(database).page(list, search, offset, limit);
}

QList<DatabaseManager::ListedPost> DatabaseManager::searchPosts(const QString &text, PostList list)
{
    return PostIndex(database).page(list, text, 0, -1);
}

Post DatabaseManager::getPostById(int id)
{
    QSqlQuery query = queryOn(database);
    const bool prepared = query.prepare(
        QStringLiteral("SELECT id, title, content, excerpt, publish_date, author, status, "
                       "featured_image_url, remote_id FROM posts WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    qCDebug(lcDb) << "获取文章详情: 本地ID=" << id;

    if (!prepared || !query.exec() || !query.next()) {
        logFailure("根据ID获取文章失败: ", query);
        return Post();
    }

    const int postId = query.value(0).toInt();
    const QString title = query.value(1).toString();
    const int status = query.value(6).toInt();
    const int remoteId = query.value(8).toInt();
    qCDebug(lcDb) << "找到文章: 本地ID=" << postId << "远程ID=" << remoteId << "标题=" << title
                  << "状态=" << status;

    Post post(postId, title, query.value(2).toString(), query.value(3).toString(),
        dateFromColumn(query.value(4)), query.value(5).toString(), status);
    post.setFeaturedImageUrl(query.value(7).toString());
    post.setRemoteId(remoteId);

    for (const Category &category : getPostCategories(postId))
        post.addCategory(category.getName());
    qCDebug(lcDb).noquote() << QStringLiteral("加载了文章分类: ")
            + post.getCategories().join(QStringLiteral(", "));

    for (const Tag &tag : getPostTags(postId))
        post.addTag(tag.getName());
    qCDebug(lcDb).noquote() << QStringLiteral("加载了文章标签: ")
            + post.getTags().join(QStringLiteral(", "));

    return post;
}

bool DatabaseManager::saveCategory(Category &category)
{
    return saveTerm(database, categoryFamily, category);
}

bool DatabaseManager::saveTag(Tag &tag)
{
    return saveTerm(database, tagFamily, tag);
}

QList<Category> DatabaseManager::getAllCategories()
{
    return allTerms<Category>(database, categoryFamily);
}

QList<Tag> DatabaseManager::getAllTags()
{
    return allTerms<Tag>(database, tagFamily);
}

QList<Category> DatabaseManager::getPostCategories(int postId)
{
    return termsOfPost<Category>(database, categoryFamily, postId);
}

QList<Tag> DatabaseManager::getPostTags(int postId)
{
    return termsOfPost<Tag>(database, tagFamily, postId);
}

bool DatabaseManager::addPostCategory(int postId, int categoryId)
{
    return addLink(database, categoryFamily, postId, categoryId);
}

bool DatabaseManager::addPostTag(int postId, int tagId)
{
    return addLink(database, tagFamily, postId, tagId);
}

int DatabaseManager::findPostIdByRemoteId(int remoteId, bool *ok)
{
    if (ok)
        *ok = true;
    // Posts the site has never seen all carry -1; no remote id below 1 names a site's post.
    if (remoteId < 1)
        return -1;
    // Files written before fetches matched remote ids may hold several copies of a post; the
    // oldest one is the one kept up to date.
    QSqlQuery query = queryOn(database);
    if (!run(query,
            QStringLiteral("SELECT id FROM posts WHERE remote_id = :remote_id ORDER BY id LIMIT 1"),
            { { ":remote_id", remoteId } })) {
        logFailure("根据远程ID查找文章失败: ", query);
        if (ok)
            *ok = false;
        return -1;
    }
    return query.next() ? query.value(0).toInt() : -1;
}

bool DatabaseManager::setUnsentChanges(int postId, bool unsent)
{
    QSqlQuery query = queryOn(database);
    if (!run(query,
            QStringLiteral("UPDATE posts SET unsent_changes = :unsent_changes WHERE id = :id"),
            { { ":unsent_changes", unsent ? 1 : 0 }, { ":id", postId } })
        || query.numRowsAffected() < 1) {
        logFailure("设置文章未同步标记失败: ", query);
        return false;
    }
    return true;
}

bool DatabaseManager::hasUnsentChanges(int postId, bool *ok)
{
    QSqlQuery query = queryOn(database);
    const bool found = run(query, QStringLiteral("SELECT unsent_changes FROM posts WHERE id = :id"),
                           { { ":id", postId } })
        && query.next();
    if (ok)
        *ok = found;
    if (!found) {
        logFailure("读取文章未同步标记失败: ", query);
        return false;
    }
    return query.value(0).toInt() != 0;
}

namespace {
bool unlinkAll(const QSqlDatabase &database, const TermFamily &family, int postId)
{
    QSqlQuery unlink = queryOn(database);
    if (run(unlink, sql(family.deleteLinks), { { ":post_id", postId } }))
        return true;
    logFailure(family.deleteLinksFailed, unlink);
    return false;
}
// Gives the term the site's id for it; a term that held that id before (the site renamed it,
// so its new name arrived as another term) gives it up, so that each site id names one term.
bool setTermRemoteId(
    const QSqlDatabase &database, const TermFamily &family, int termId, int remoteId)
{
    QSqlQuery release = queryOn(database);
    if (!run(release, sql(family.releaseRemoteId),
            { { ":remote_id", remoteId }, { ":id", termId } })) {
        logFailure(family.setRemoteIdFailed, release);
        return false;
    }
    QSqlQuery set = queryOn(database);
    if (!run(set, sql(family.setRemoteId), { { ":remote_id", remoteId }, { ":id", termId } })
        || set.numRowsAffected() < 1) {
        logFailure(family.setRemoteIdFailed, set);
        return false;
    }
    return true;
}

bool keepTermRemoteIds(
    const QSqlDatabase &database, const TermFamily &family, const QList<int> &remoteIds)
{
    const QSet<int> kept(remoteIds.cbegin(), remoteIds.cend());
    QSqlQuery recorded = queryOn(database);
    if (!run(recorded, sql(family.withRemoteId))) {
        logFailure(family.setRemoteIdFailed, recorded);
        return false;
    }
    QList<int> gone;
    while (recorded.next()) {
        if (!kept.contains(recorded.value(1).toInt()))
            gone.append(recorded.value(0).toInt());
    }
    bool ok = true;
    for (const int termId : gone) {
        QSqlQuery forget = queryOn(database);
        if (!run(forget, sql(family.forgetRemoteId), { { ":id", termId } })) {
            logFailure(family.setRemoteIdFailed, forget);
            ok = false;
        }
    }
    return ok;
}
} // namespace

bool DatabaseManager::keepCategoryRemoteIds(const QList<int> &remoteIds)
{
    return keepTermRemoteIds(database, categoryFamily, remoteIds);
}

bool DatabaseManager::keepTagRemoteIds(const QList<int> &remoteIds)
{
    return keepTermRemoteIds(database, tagFamily, remoteIds);
}

bool DatabaseManager::setCategoryRemoteId(int categoryId, int remoteId)
{
    return setTermRemoteId(database, categoryFamily, categoryId, remoteId);
}

bool DatabaseManager::setTagRemoteId(int tagId, int remoteId)
{
    return setTermRemoteId(database, tagFamily, tagId, remoteId);
}

bool DatabaseManager::removePostCategories(int postId)
{
    return unlinkAll(database, categoryFamily, postId);
}

bool DatabaseManager::removePostTags(int postId)
{
    return unlinkAll(database, tagFamily, postId);
}
