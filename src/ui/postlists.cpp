#include "postlists.h"

#include "storage/databasemanager.h"
#include "ui/quillmateclass.h"
#include "ui/uisupport.h"

#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QListWidget>

#include <cstdio>

namespace {

constexpr int shownTitleLength = 30;

// The date as toString("yyyy-MM-dd") writes it, without parsing that format for every entry.
QString listedDate(const QDateTime &when)
{
    const QDate date = when.date();
    // An invalid date has year 0; it and years of other widths take the long way.
    if (date.year() < 1000 || date.year() > 9999)
        return when.toString(QStringLiteral("yyyy-MM-dd"));
    char text[11];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return QString::fromLatin1(text, 10);
}

QString listEntryText(const DatabaseManager::ListedPost &post)
{
    QString title = post.title;
    if (title.length() > shownTitleLength)
        title = title.left(shownTitleLength) + QStringLiteral("...");
    // Who may read the post on the site, where that is not everyone (or not yet).
    QString visibility;
    if (post.siteStatus == QLatin1String("private"))
        visibility = QCoreApplication::translate("Quillmate", "私密");
    else if (post.siteStatus == QLatin1String("pending"))
        visibility = QCoreApplication::translate("Quillmate", "待审");
    else if (post.siteStatus == QLatin1String("future"))
        visibility = QCoreApplication::translate("Quillmate", "定时");
    // One pass over the markers, so a "%1" inside the title stays as it is.
    if (visibility.isEmpty())
        return QStringLiteral("%1 (%2)").arg(title, listedDate(post.publishDate));
    return QStringLiteral("%1 (%2 · %3)").arg(title, listedDate(post.publishDate), visibility);
}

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
