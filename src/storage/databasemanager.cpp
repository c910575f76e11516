#include "databasemanager.h"
#include "postindex.h"
#include "storeddate.h"

#include "storage/postextracolumns.h"
#include "storage/postimages.h"
#include "storage/recoverystore.h"
#include "storage/storesupport.h"
#include "storage/termtables.h"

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

Q_LOGGING_CATEGORY(lcDb, "quillmate.db")

using namespace StoreSupport;

namespace {

std::unique_ptr<DatabaseManager> theInstance;

// What every read of whole posts takes, in this order; readPostColumns() names the columns.
constexpr char postSelect[]
    = "SELECT id, title, content, excerpt, publish_date, author, status, featured_image_url, "
      "remote_id, site_status, site_modified, featured_media, site_featured_media FROM posts";

QString postListStatement(bool publishedOnly)
{
    QString statement = QLatin1String(postSelect) + QStringLiteral(" WHERE site_id = :site_id");
    if (publishedOnly)
        statement += QStringLiteral(" AND status = 1");
    statement += QStringLiteral(" ORDER BY publish_date DESC, id DESC");
    return statement;
}

// Names and runs the statement of the site's post lists; a failure is logged.
bool runPostList(QSqlQuery &query, bool publishedOnly, int siteId)
{
    const QString statement = postListStatement(publishedOnly);
    qCDebug(lcDb).noquote() << QStringLiteral("执行查询获取文章: ") + statement;
    if (run(query, statement, { { ":site_id", siteId } }))
        return true;
    logFailure("获取文章失败: ", query);
    return false;
}

// The status column holds 1 for a published post; anything else is a draft here.
PostStatus statusFromColumn(const QVariant &value)
{
    return value.toInt() == 1 ? PostStatus::Published : PostStatus::Draft;
}

// A row of postSelect as a post, without its terms.
Post readPostColumns(const QSqlQuery &query)
{
    Post post(query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
        query.value(3).toString(), dateFromColumn(query.value(4)), query.value(5).toString(),
        statusFromColumn(query.value(6)));
    post.setFeaturedImageUrl(query.value(7).toString());
    post.setRemoteId(query.value(8).isNull() ? -1 : query.value(8).toInt());
    post.setSiteStatus(siteStatusFromWord(query.value(9).toString()));
    // Kept as UTC text, so that it reads back as the same instant in any time zone.
    QDateTime modified = QDateTime::fromString(query.value(10).toString(), Qt::ISODate);
    post.setSiteModified(modified.isValid() ? modified.toUTC() : QDateTime());
    post.setFeaturedMediaId(query.value(11).isNull() ? -1 : query.value(11).toInt());
    post.setSiteFeaturedMediaId(query.value(12).isNull() ? -1 : query.value(12).toInt());
    return post;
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

DatabaseManager::DatabaseManager() = default;

DatabaseManager::~DatabaseManager()
{
    close();
}

RecoveryStore *DatabaseManager::recovery()
{
    if (!recoveryStore)
        recoveryStore = std::make_unique<RecoveryStore>(&database);
    return recoveryStore.get();
}

PostImages *DatabaseManager::images()
{
    if (!postImages)
        postImages = std::make_unique<PostImages>(&database);
    return postImages.get();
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

    openFailure.clear();
    if (!database.open()) {
        // Start-up warns once, with the file and the reason; this line only traces the step.
        qCDebug(lcDb) << "数据库连接失败";
        // SQLite only says "unable to open database file" when the folder is missing.
        openFailure = QDir(location).exists()
            ? database.lastError().text()
            : QCoreApplication::translate("DatabaseManager", "无法创建数据目录 %1")
                  .arg(QDir::toNativeSeparators(location));
        return false;
    }
    qCDebug(lcDb) << "数据库连接成功";

    // SQLite only honours the ON DELETE CASCADE clauses with this switched on, per connection.
    QSqlQuery foreignKeys = queryOn(database);
    if (!run(foreignKeys, QStringLiteral("PRAGMA foreign_keys = ON")))
        logFailure("启用外键约束失败: ", foreignKeys);

    if (!createTables()) {
        openFailure = lastFailure();
        return false;
    }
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
    // Nothing is being written yet: the pictures no post names any longer can go.
    images()->removeUnused();
    return true;
}

QString DatabaseManager::filePath() const
{
    return database.databaseName();
}

QString DatabaseManager::lastErrorText() const
{
    return lastFailure();
}

QString DatabaseManager::openError() const
{
    return openFailure;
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
        qCWarning(lcDb) << "开始批量保存失败: 已有未结束的批量保存";
        return false;
    }
    // A closed connection keeps the error of whatever failed last, which would mislead here.
    if (!database.isOpen()) {
        qCWarning(lcDb) << "开始批量保存失败: 数据库未打开";
        return false;
    }
    if (!database.transaction()) {
        setLastFailure(database.lastError().text());
        qCWarning(lcDb).noquote() << QStringLiteral("开始批量保存失败: ") + lastFailure();
        return false;
    }
    batchOpen = true;
    return true;
}

bool DatabaseManager::commitBatch()
{
    if (!batchOpen) {
        qCWarning(lcDb) << "提交批量保存失败: 没有未结束的批量保存";
        return false;
    }
    batchOpen = false;
    if (database.commit())
        return true;
    setLastFailure(database.lastError().text());
    qCWarning(lcDb).noquote() << QStringLiteral("提交批量保存失败: ") + lastFailure();
    // A failed COMMIT can leave the transaction open; nothing of it may stay.
    database.rollback();
    return false;
}

bool DatabaseManager::rollbackBatch()
{
    if (!batchOpen) {
        qCWarning(lcDb) << "回滚批量保存失败: 没有未结束的批量保存";
        return false;
    }
    batchOpen = false;
    if (database.rollback())
        return true;
    qCWarning(lcDb).noquote() << QStringLiteral("回滚批量保存失败: ") + database.lastError().text();
    return false;
}

bool DatabaseManager::savePost(int siteOfNewRow, Post &post)
{
    return savePost(siteOfNewRow, post, PostSave());
}

bool DatabaseManager::savePost(int siteOfNewRow, Post &post, const PostSave &also)
{
    qCDebug(lcDb) << "保存文章到数据库: ID=" << post.getId() << "远程ID=" << post.getRemoteId()
                  << "标题=" << post.getTitle() << "状态=" << static_cast<int>(post.getStatus());

    // Outside a batch the post's statements share one transaction of their own: one commit
    // instead of one per statement. A statement that fails inside it loses only its own effect,
    // just as it would on its own, so the rows written are the same.
    const int originalId = post.getId();
    const bool ownTransaction = !batchOpen && database.transaction();
    // Inside a batch the post gets a savepoint instead, so that a failed link takes back this
    // post's rows without dropping the rest of the batch.
    const bool savepoint = batchOpen && execute(database, "SAVEPOINT save_post");
    const auto undo = [&] {
        if (ownTransaction)
            database.rollback();
        else if (savepoint)
            execute(database, "ROLLBACK TO save_post") && execute(database, "RELEASE save_post");
    };

    bool updating = false;
    // A new post goes into the site named; an existing one stays in its own.
    int siteId = siteOfNewRow;
    if (post.getId() < 1) {
        qCDebug(lcDb) << "插入本地创建的新文章，远程ID=" << post.getRemoteId();
    } else {
        QSqlQuery lookup = queryOn(database);
        updating = run(lookup, QStringLiteral("SELECT site_id FROM posts WHERE id = :id"),
                       { { ":id", post.getId() } })
            && lookup.next();
        if (updating)
            siteId = lookup.value(0).toInt();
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
                         ":remote_id, site_status = :site_status, site_modified = "
                         ":site_modified, featured_media = :featured_media, site_featured_media "
                         "= :site_featured_media WHERE id = :id")
        : QStringLiteral("INSERT INTO posts (title, content, excerpt, publish_date, author, "
                         "status, featured_image_url, remote_id, site_status, site_modified, "
                         "featured_media, site_featured_media, site_id) VALUES (:title, "
                         ":content, :excerpt, :publish_date, :author, :status, "
                         ":featured_image_url, :remote_id, :site_status, :site_modified, "
                         ":featured_media, :site_featured_media, :site_id)");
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
        query.bindValue(QStringLiteral(":publish_date"), dateToColumn(post.getPublishDate()));
        query.bindValue(QStringLiteral(":author"), post.getAuthor());
        query.bindValue(QStringLiteral(":status"), static_cast<int>(post.getStatus()));
        query.bindValue(QStringLiteral(":featured_image_url"), post.getFeaturedImageUrl());
        query.bindValue(QStringLiteral(":site_status"), siteStatusWord(post.getSiteStatus()));
        query.bindValue(QStringLiteral(":site_modified"),
            post.getSiteModified().isValid() ? post.getSiteModified().toUTC().toString(Qt::ISODate)
                                             : QString());
        query.bindValue(QStringLiteral(":featured_media"), post.getFeaturedMediaId());
        query.bindValue(QStringLiteral(":site_featured_media"), post.getSiteFeaturedMediaId());
        if (updating)
            query.bindValue(QStringLiteral(":id"), post.getId());
        else
            query.bindValue(QStringLiteral(":site_id"), siteId);
        saved = query.exec();
    }
    if (!saved) {
        setLastFailure(query.lastError().text());
        qCWarning(lcDb).noquote() << QStringLiteral("保存文章失败: ") + query.lastError().text()
                                  << QStringLiteral("SQL=") + statement;
        undo();
        return false;
    }

    if (!updating) {
        post.setId(query.lastInsertId().toInt());
        qCDebug(lcDb).nospace() << "为新文章分配ID: " << post.getId();
    }
    if (!PostExtraColumns::write(database, post)) {
        undo();
        post.setId(originalId);
        return false;
    }

    // An empty list leaves the stored links alone rather than clearing them.
    const bool linked = (post.getCategories().isEmpty()
                            || relinkTerms<Category>(database, categoryFamily, post.getId(),
                                post.getCategories(), siteId))
        && (post.getTags().isEmpty()
            || relinkTerms<Tag>(database, tagFamily, post.getId(), post.getTags(), siteId));
    if (!linked) {
        undo();
        post.setId(originalId);
        qCWarning(lcDb) << "文章的分类或标签未能关联，保存已撤销: ID=" << originalId
                        << "标题=" << post.getTitle();
        return false;
    }
    // What else the user's action or the site's answer writes goes with the post or not at all.
    const bool alsoWritten = (!also.clearCategories || unlinkAll(database, categoryFamily, post.getId()))
        && (!also.clearTags || unlinkAll(database, tagFamily, post.getId()))
        && (!also.unsent || setUnsentChanges(post.getId(), *also.unsent))
        && (also.deleteCopy < 1 || also.deleteCopy == post.getId() || deletePost(also.deleteCopy));
    if (!alsoWritten) {
        undo();
        post.setId(originalId);
        qCWarning(lcDb) << "保存文章失败，保存已撤销: ID=" << originalId << "标题=" << post.getTitle();
        return false;
    }
    if (savepoint && !execute(database, "RELEASE save_post")) {
        undo();
        post.setId(originalId);
        return false;
    }

    if (ownTransaction && !database.commit()) {
        const QString reason = database.lastError().text();
        database.rollback();
        post.setId(originalId);
        qCWarning(lcDb).noquote() << QStringLiteral("保存文章失败: ") + reason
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

QList<Post> DatabaseManager::getAllPosts(int siteId, bool publishedOnly)
{
    QSqlQuery query = queryOn(database);
    if (!runPostList(query, publishedOnly, siteId))
        return {};

    const std::optional<QHash<int, QStringList>> categoriesOf
        = termNamesByPost(database, categoryFamily, publishedOnly, siteId);
    const std::optional<QHash<int, QStringList>> tagsOf
        = termNamesByPost(database, tagFamily, publishedOnly, siteId);

    QList<Post> posts;
    while (query.next()) {
        const int id = query.value(0).toInt();
        const QString title = query.value(1).toString();
        qCDebug(lcDb) << "加载文章: ID=" << id << "标题=" << title
                      << "状态=" << query.value(6).toInt();

        Post post = readPostColumns(query);
        post.setCategories(categoriesOf ? categoriesOf->value(id) : namesOf(getPostCategories(id)));
        post.setTags(tagsOf ? tagsOf->value(id) : namesOf(getPostTags(id)));
        posts.append(post);
    }

    qCDebug(lcDb).nospace() << "从数据库加载了 " << posts.size() << " 篇文章"
                            << (publishedOnly ? " (仅已发布)" : " (全部)");
    return posts;
}

QList<DatabaseManager::ListedPost> DatabaseManager::listPosts(int siteId, bool publishedOnly)
{
    QSqlQuery query = queryOn(database);
    if (!runPostList(query, publishedOnly, siteId))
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
        post.status = statusFromColumn(query.value(6));
        post.siteStatus = siteStatusFromWord(query.value(9).toString());
        qCDebug(lcDb) << "加载文章: ID=" << post.id << "标题=" << post.title
                      << "状态=" << query.value(6).toInt();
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

int DatabaseManager::countPosts(int siteId, PostList list, const QString &search)
{
    return PostIndex(database, siteId).count(list, search);
}

QList<DatabaseManager::ListedPost> DatabaseManager::listPostsPage(
    int siteId, PostList list, int offset, int limit, const QString &search)
{
    return PostIndex(database, siteId).page(list, search, offset, limit);
}

QList<DatabaseManager::ListedPost> DatabaseManager::searchPosts(
    int siteId, const QString &text, PostList list)
{
    return PostIndex(database, siteId).page(list, text, 0, -1);
}

Post DatabaseManager::getPostById(int id)
{
    QSqlQuery query = queryOn(database);
    const bool prepared
        = query.prepare(QLatin1String(postSelect) + QStringLiteral(" WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    qCDebug(lcDb) << "获取文章详情: 本地ID=" << id;

    if (!prepared || !query.exec() || !query.next()) {
        logFailure("根据ID获取文章失败: ", query);
        return Post();
    }

    Post post = readPostColumns(query);
    // Without them a Markdown post would pass for HTML, and go to the site as such.
    if (!PostExtraColumns::read(database, post))
        return Post();
    const int postId = post.getId();
    qCDebug(lcDb) << "找到文章: 本地ID=" << postId << "远程ID=" << post.getRemoteId()
                  << "标题=" << post.getTitle() << "状态=" << query.value(6).toInt();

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

int DatabaseManager::findPostIdByRemoteId(int siteId, int remoteId, bool *ok)
{
    return findPostIdByRemoteId(siteId, remoteId, PostType::Post, ok);
}

int DatabaseManager::findPostIdByRemoteId(int siteId, int remoteId, PostType type, bool *ok)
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
            QStringLiteral("SELECT id FROM posts WHERE site_id = :site_id AND remote_id = "
                           ":remote_id AND post_type = :post_type ORDER BY id LIMIT 1"),
            { { ":site_id", siteId }, { ":remote_id", remoteId },
                { ":post_type", postTypeWord(type) } })) {
        logFailure("根据远程ID查找文章失败: ", query);
        if (ok)
            *ok = false;
        return -1;
    }
    return query.next() ? query.value(0).toInt() : -1;
}

bool DatabaseManager::siteGrantsSticky(int siteId)
{
    QSqlQuery query = queryOn(database);
    if (!run(query,
            QStringLiteral("SELECT EXISTS (SELECT 1 FROM posts WHERE site_id = :site_id AND "
                           "post_type = 'post' AND remote_id > 0 AND sticky_allowed = 1)"),
            { { ":site_id", siteId } })
        || !query.next()) {
        logFailure("读取置顶权限失败: ", query);
        return false;
    }
    return query.value(0).toInt() != 0;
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
