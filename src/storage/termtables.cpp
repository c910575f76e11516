#include "storage/termtables.h"

#include <QSet>

namespace StoreSupport {

extern const TermFamily categoryFamily;
const TermFamily categoryFamily = {
    "SELECT id FROM categories WHERE site_id = :site_id AND name = :name",
    "INSERT INTO categories (site_id, name) VALUES (:site_id, :name)",
    "UPDATE categories SET name = :name WHERE id = :id",
    "SELECT id, name FROM categories WHERE site_id = :site_id ORDER BY name",
    "SELECT c.id, c.name FROM categories c JOIN post_categories pc ON c.id = pc.category_id "
    "WHERE pc.post_id = :post_id",
    "INSERT OR IGNORE INTO post_categories (post_id, category_id) VALUES (:post_id, "
    ":category_id)",
    ":category_id",
    "DELETE FROM post_categories WHERE post_id = :post_id",
    "SELECT post_id, category_id FROM post_categories WHERE post_id IN (SELECT id FROM posts "
    "WHERE site_id = :site_id) ORDER BY post_id, category_id",
    "SELECT post_id, category_id FROM post_categories WHERE post_id IN (SELECT id FROM posts "
    "WHERE site_id = :site_id AND status = 1) ORDER BY post_id, category_id",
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
    "UPDATE categories SET remote_id = NULL WHERE remote_id = :remote_id AND id <> :id AND "
    "site_id = (SELECT site_id FROM categories WHERE id = :owner)",
    "UPDATE categories SET remote_id = :remote_id WHERE id = :id",
    "记录分类的站点ID失败: ",
    "SELECT id, remote_id FROM categories WHERE remote_id IS NOT NULL AND site_id = :site_id",
    "UPDATE categories SET remote_id = NULL WHERE id = :id",
};

extern const TermFamily tagFamily;
const TermFamily tagFamily = {
    "SELECT id FROM tags WHERE site_id = :site_id AND name = :name",
    "INSERT INTO tags (site_id, name) VALUES (:site_id, :name)",
    "UPDATE tags SET name = :name WHERE id = :id",
    "SELECT id, name FROM tags WHERE site_id = :site_id ORDER BY name",
    "SELECT t.id, t.name FROM tags t JOIN post_tags pt ON t.id = pt.tag_id "
    "WHERE pt.post_id = :post_id",
    "INSERT OR IGNORE INTO post_tags (post_id, tag_id) VALUES (:post_id, :tag_id)",
    ":tag_id",
    "DELETE FROM post_tags WHERE post_id = :post_id",
    "SELECT post_id, tag_id FROM post_tags WHERE post_id IN (SELECT id FROM posts WHERE site_id = "
    ":site_id) ORDER BY post_id, tag_id",
    "SELECT post_id, tag_id FROM post_tags WHERE post_id IN (SELECT id FROM posts WHERE site_id = "
    ":site_id AND status = 1) ORDER BY post_id, tag_id",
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
    "UPDATE tags SET remote_id = NULL WHERE remote_id = :remote_id AND id <> :id AND site_id = "
    "(SELECT site_id FROM tags WHERE id = :owner)",
    "UPDATE tags SET remote_id = :remote_id WHERE id = :id",
    "记录标签的站点ID失败: ",
    "SELECT id, remote_id FROM tags WHERE remote_id IS NOT NULL AND site_id = :site_id",
    "UPDATE tags SET remote_id = NULL WHERE id = :id",
};

QString termTableStatement(const char *table, bool ifNotExists)
{
    return QStringLiteral("CREATE TABLE %1%2 (id INTEGER PRIMARY KEY AUTOINCREMENT, site_id "
                          "INTEGER NOT NULL DEFAULT 1, name TEXT NOT NULL, remote_id INTEGER, "
                          "UNIQUE (site_id, name))")
        .arg(ifNotExists ? QStringLiteral("IF NOT EXISTS ") : QString(), QLatin1String(table));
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

// The names of the terms linked to each listed post, by post id, read with two statements
// for all posts instead of one per post: the terms, then the links as pairs of ids. Per post
// the names come as termsOfPost() gives them: its join walks the link table's primary key
// (post id, term id), so in term id order, which the statement here asks for explicitly; a
// link to a term that has no row is left out, as the join leaves it out. Nothing when a
// statement fails; the caller then asks per post, which logs the failures as it always did.
std::optional<QHash<int, QStringList>> termNamesByPost(
    const QSqlDatabase &database, const TermFamily &family, bool publishedOnly, int siteId)
{
    QSqlQuery terms = queryOn(database);
    if (!run(terms, sql(family.listAll), { { ":site_id", siteId } }))
        return std::nullopt;
    QHash<int, QString> nameOfTerm;
    while (terms.next())
        nameOfTerm.insert(terms.value(0).toInt(), terms.value(1).toString());

    QSqlQuery links = queryOn(database);
    if (!run(links, sql(publishedOnly ? family.publishedLinks : family.allLinks),
            { { ":site_id", siteId } }))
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

bool unlinkAll(const QSqlDatabase &database, const TermFamily &family, int postId)
{
    QSqlQuery unlink = queryOn(database);
    if (run(unlink, sql(family.deleteLinks), { { ":post_id", postId } }))
        return true;
    logFailure(family.deleteLinksFailed, unlink);
    return false;
}
// Gives the term the site's id for it; a term of the same site that held that id before (the
// site renamed it, so its new name arrived as another term) gives it up, so that each site id
// names one term of that site. Another site's term with the same id is another term.
bool setTermRemoteId(
    const QSqlDatabase &database, const TermFamily &family, int termId, int remoteId)
{
    QSqlQuery release = queryOn(database);
    if (!run(release, sql(family.releaseRemoteId),
            { { ":remote_id", remoteId }, { ":id", termId }, { ":owner", termId } })) {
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
    const QSqlDatabase &database, const TermFamily &family, const QList<int> &remoteIds, int siteId)
{
    const QSet<int> kept(remoteIds.cbegin(), remoteIds.cend());
    QSqlQuery recorded = queryOn(database);
    if (!run(recorded, sql(family.withRemoteId), { { ":site_id", siteId } })) {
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

} // namespace StoreSupport
