#include "postlists.h"

#include "storage/databasemanager.h"
#include "ui/listentry.h"
#include "ui/quillmateclass.h"
#include "ui/uisupport.h"

#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QListWidget>

namespace {

QListWidgetItem *createListEntry(const DatabaseManager::ListedPost &post)
{
    auto *item = new QListWidgetItem(listEntryText(post));
    item->setData(Qt::UserRole, post.id);
    item->setToolTip(post.title);
    return item;
}

void addPlaceholder(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    list->addItem(item);
}

} // namespace

PostLists::PostLists(QWidget *window, const Ui::QuillmateClass &ui)
    : window(window)
    , ui(ui)
{ }

void PostLists::setSearch(const QString &text)
{
    searchText = text.trimmed();
}

bool PostLists::showSearchResults(QListWidget *list, int which, const QString &placeholder)
{
    if (searchText.isEmpty())
        return false;
    DatabaseManager *store = DatabaseManager::instance();
    const auto kind = static_cast<DatabaseManager::PostList>(which);
    const QList<DatabaseManager::ListedPost> found
        = store->listPostsPage(kind, 0, maxSearchResults, searchText);
    const int total
        = found.size() < maxSearchResults ? int(found.size()) : store->countPosts(kind, searchText);
    qCDebug(lcUi) << "搜索文章：" << searchText << "找到" << total << "篇";
    if (found.isEmpty()) {
        addPlaceholder(list, placeholder);
        return true;
    }
    for (const DatabaseManager::ListedPost &post : found)
        list->addItem(createListEntry(post));
    if (total > found.size())
        addPlaceholder(list,
            tr("还有 %1 篇匹配的文章未列出，请输入更多字词缩小范围").arg(total - found.size()));
    return true;
}

void PostLists::loadPublishedPosts()
{
    ui.postsListWidget->clear();
    if (showSearchResults(ui.postsListWidget, int(DatabaseManager::PostList::Published),
            tr("没有找到匹配的文章")))
        return;
    const QList<DatabaseManager::ListedPost> posts = DatabaseManager::instance()->listPosts(true);
    qCDebug(lcUi) << "加载已发布文章：" << posts.size() << "篇";

    if (posts.isEmpty()) {
        addPlaceholder(ui.postsListWidget, tr("暂无已发布文章"));
    } else {
        for (const DatabaseManager::ListedPost &post : posts) {
            ui.postsListWidget->addItem(createListEntry(post));
            qCDebug(lcUi) << "添加文章到列表：" << post.id << post.title;
        }
    }

    ui.postsListWidget->setMinimumWidth(200);
    ui.postsListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void PostLists::loadDrafts()
{
    ui.draftsListWidget->clear();
    if (showSearchResults(
            ui.draftsListWidget, int(DatabaseManager::PostList::Drafts), tr("没有找到匹配的文章")))
        return;
    const QList<DatabaseManager::ListedPost> posts = DatabaseManager::instance()->listPosts(false);

    int drafts = 0;
    for (const DatabaseManager::ListedPost &post : posts) {
        if (post.status != PostStatus::Draft)
            continue;
        ui.draftsListWidget->addItem(createListEntry(post));
        qCDebug(lcUi) << "添加草稿到列表：" << post.id << post.title;
        ++drafts;
    }
    qCDebug(lcUi) << "加载草稿：" << drafts << "篇";

    if (drafts == 0)
        addPlaceholder(ui.draftsListWidget, tr("暂无草稿"));

    ui.draftsListWidget->setMinimumWidth(200);
    ui.draftsListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void PostLists::loadCategories()
{
    // Refilling the combo would otherwise put its first entry into the edit field; what the
    // user typed stays, as it does when the editor is cleared.
    const QString typed = ui.categoryCombo->currentText();
    ui.categoryCombo->clear();

    const QList<Category> categories = DatabaseManager::instance()->getAllCategories();
    qCDebug(lcUi) << "加载所有分类，共" << categories.size() << "个";
    for (const Category &category : categories) {
        qCDebug(lcUi) << "添加分类到下拉列表: ID=" << category.getId()
                      << "名称=" << category.getName();
        ui.categoryCombo->addItem(category.getName(), category.getId());
    }

    ui.categoryCombo->setEditable(true);
    ui.categoryCombo->setInsertPolicy(QComboBox::NoInsert);
    ui.categoryCombo->setEditText(typed);
}

void PostLists::loadTags()
{
    const QList<Tag> tags = DatabaseManager::instance()->getAllTags();
    qCDebug(lcUi) << "加载所有标签，共" << tags.size() << "个";

    QStringList names;
    for (const Tag &tag : tags) {
        qCDebug(lcUi) << "添加标签到自动完成列表: ID=" << tag.getId() << "名称=" << tag.getName();
        names.append(tag.getName());
    }

    auto *completer = new QCompleter(names, window);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    QCompleter *previous = ui.tagEdit->completer();
    ui.tagEdit->setCompleter(completer);
    // The line edit only lets go of a completer it does not own; the window owns them all.
    delete previous;
}
