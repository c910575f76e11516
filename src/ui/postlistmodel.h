#pragma once

#include "storage/databasemanager.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

// One of the window's post lists as a model: it reads from the store only the rows that come
// into view, a page at a time, as a view asks for more (canFetchMore()/fetchMore()). Each row
// shows what the list entries show: the title (cut to 30 characters) with the publish date as
// its text, the whole title and the status as its tool tip, and the post's local id under
// PostIdRole. An empty list shows one disabled entry that names no post: the placeholder text, or,
// while a search finds nothing, a text saying so.
class PostListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { PostIdRole = Qt::UserRole };
    static constexpr int pageSize = 100;

    // The list of the site siteId.
    PostListModel(int siteId, DatabaseManager::PostList shownList,
        const QString &placeholderText, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Shows only the posts whose title, content or excerpt hold every fragment of the text
    // (see DatabaseManager::countPosts()); an empty text shows the whole list again.
    void setSearchText(const QString &text);
    QString searchText() const;

    // Reads the list anew from its first page, after the store changed.
    void reload();
    // Reads the list of the site siteId with the search text, from its first page.
    void show(int siteId, const QString &text);

private:
    bool showsPlaceholder() const;

    int site;
    DatabaseManager::PostList list;
    QString placeholder;
    QString search;
    QList<DatabaseManager::ListedPost> posts;
    bool complete = false;
};
