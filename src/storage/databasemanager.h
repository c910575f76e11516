#pragma once

#include "model/category.h"
#include "model/post.h"
#include "model/tag.h"

#include <QList>
#include <QSqlDatabase>

#include <memory>

// The local post store: one SQLite file in the per-user data directory, reached through
// Qt's default database connection. Every operation runs its statements directly; failures
// come back as false, an empty list or a record with id -1, each with one log line.
class DatabaseManager final
{
public:
    static DatabaseManager *instance();
    // Destroys the singleton. main() calls this while the application object still exists.
    static void release();

    ~DatabaseManager();
    DatabaseManager(const DatabaseManager &) = delete;
    DatabaseManager &operator=(const DatabaseManager &) = delete;

    bool initialize();
    void close();

    bool savePost(Post &post);
    bool deletePost(int id);
    QList<Post> getAllPosts(bool publishedOnly);
    Post getPostById(int id);

    bool saveCategory(Category &category);
    bool saveTag(Tag &tag);
    QList<Category> getAllCategories();
    QList<Tag> getAllTags();
    QList<Category> getPostCategories(int postId);
    QList<Tag> getPostTags(int postId);
    bool addPostCategory(int postId, int categoryId);
    bool addPostTag(int postId, int tagId);

private:
    DatabaseManager() = default;
    bool createTables();

    QSqlDatabase database;
};
