/*
 * A Qt list model of one site's posts of one list kind, read page by page from DatabaseManager and
 * filtered by the search text. reload() replaces the rows with the first page, and fetchMore()
 * appends the next page until a short page ends the list. While no post matches, a single disabled
 * placeholder row stands in for the list.
 */
#include "postlistmodel.h"

#include "ui/listentry.h"

PostListModel::PostListModel(int siteId, DatabaseManager::PostList shownList,
    const QString &placeholderText, QObject *parent)
    : QAbstractListModel(parent)
    , site(siteId)
    , list(shownList)
    , placeholder(placeholderText)
{
    reload();
}

bool PostListModel::showsPlaceholder() const
{
    return posts.isEmpty();
}

int PostListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // An empty result still reports one row, the placeholder.
    return showsPlaceholder() ? 1 : int(posts.size());
}

QVariant PostListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (showsPlaceholder()) {
        if (role != Qt::DisplayRole)
            return {};
        // Blank search text shows the caller's placeholder text; any other search shows the
        // no-match text.
        return search.trimmed().isEmpty() ? placeholder : tr("没有找到匹配的文章");
    }
    const DatabaseManager::ListedPost &post = posts.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return listEntryText(post);
    case Qt::ToolTipRole:
        return listEntryToolTip(post);
    case PostIdRole:
        return post.id;
    default:
        return {};
    }
}

Qt::ItemFlags PostListModel::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    // The flags a QListWidgetItem has, the placeholder's without ItemIsEnabled as before.
    const Qt::ItemFlags entry
        = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled;
    // The placeholder row keeps the other flags but is not enabled, so it cannot be used as a
    // post.
    return showsPlaceholder() ? entry : entry | Qt::ItemIsEnabled;
}

bool PostListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !complete;
}

void PostListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const QList<DatabaseManager::ListedPost> page
        = DatabaseManager::instance()->listPostsPage(
            site, list, int(posts.size()), pageSize, search);
    // A failed read (logged by the store) ends the list rather than being asked for again.
    complete = page.size() < pageSize;
    if (page.isEmpty())
        return;
    // Never while the placeholder shows: a first page that came back short ended the list.
    const int first = int(posts.size());
    beginInsertRows(QModelIndex(), first, first + int(page.size()) - 1);
    posts.append(page);
    endInsertRows();
}

void PostListModel::setSearchText(const QString &text)
{
    // Text equal to the current search causes no reload, so the rows and how far they have been
    // fetched stay as they are.
    if (text == search)
        return;
    search = text;
    reload();
}

QString PostListModel::searchText() const
{
    return search;
}

void PostListModel::reload()
{
    beginResetModel();
    // The read always restarts at offset 0, dropping any pages fetched earlier.
    posts = DatabaseManager::instance()->listPostsPage(site, list, 0, pageSize, search);
    complete = posts.size() < pageSize;
    endResetModel();
}

void PostListModel::show(int siteId, const QString &text)
{
    // Unlike setSearchText(), this reloads even when the site and the text are unchanged.
    site = siteId;
    search = text;
    reload();
}
