// The store's categories and tags: saving and listing them within a site, linking them to
// posts, and the site's ids they carry.

#include "databasemanager.h"

#include "storage/storesupport.h"
#include "storage/termtables.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

using namespace StoreSupport;

// Forwards to the shared term helper with the category family. Every tag method below calls the
// same helper as its category twin, with tagFamily in its place, so each pair differs only in that
// argument.
bool DatabaseManager::saveCategory(int siteId, Category &category)
{
    return saveTerm(database, categoryFamily, category, siteId);
}

bool DatabaseManager::saveTag(int siteId, Tag &tag)
{
    return saveTerm(database, tagFamily, tag, siteId);
}

QList<Category> DatabaseManager::getAllCategories(int siteId)
{
    return allTerms<Category>(database, categoryFamily, siteId);
}

QList<Tag> DatabaseManager::getAllTags(int siteId)
{
    return allTerms<Tag>(database, tagFamily, siteId);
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

bool DatabaseManager::keepCategoryRemoteIds(int siteId, const QList<int> &remoteIds)
{
    return keepTermRemoteIds(database, categoryFamily, remoteIds, siteId);
}

bool DatabaseManager::keepTagRemoteIds(int siteId, const QList<int> &remoteIds)
{
    return keepTermRemoteIds(database, tagFamily, remoteIds, siteId);
}

namespace {

// Runs the statement with :site_id bound and maps the first column to the second. On failure it
// logs with the given prefix and returns an empty hash, which a caller cannot tell apart from a
// site with no rows. When two rows share a key, QHash::insert keeps the later one.
QHash<int, QString> namesBySiteId(const QSqlDatabase &database, const char *statement,
    const char *failure, int siteId)
{
    QSqlQuery query = queryOn(database);
    if (!run(query, QLatin1String(statement), { { ":site_id", siteId } })) {
        logFailure(failure, query);
        return {};
    }
    QHash<int, QString> names;
    while (query.next())
        names.insert(query.value(0).toInt(), query.value(1).toString());
    return names;
}

} // namespace

QHash<int, QString> DatabaseManager::categoryNamesBySiteId(int siteId)
{
    // The condition remote_id > 0 leaves out categories that carry no positive site id: a row with
    // remote_id 0 or -1 is skipped, so the map holds only terms the site has numbered.
    return namesBySiteId(database,
        "SELECT remote_id, name FROM categories WHERE site_id = :site_id AND remote_id > 0",
        "获取分类失败: ", siteId);
}

QHash<int, QString> DatabaseManager::tagNamesBySiteId(int siteId)
{
    // Same as the category query but on the tags table, with its own failure prefix and the same
    // remote_id > 0 rule.
    return namesBySiteId(database,
        "SELECT remote_id, name FROM tags WHERE site_id = :site_id AND remote_id > 0",
        "获取标签失败: ", siteId);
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
