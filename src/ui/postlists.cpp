/*
 * Keeps one PostListModel for each side list. Each model is created at its first load and
 * afterwards only pointed at the shown site and the current search. Every load also rewrites the
 * list's tab title with a match count and writes one debug line. Categories refill the editor's
 * combo box without losing the text typed there, and tags replace the tag field's completer.
 */
#include "postlists.h"

#include "storage/databasemanager.h"
#include "ui/postlistmodel.h"
#include "ui/quillmateclass.h"
#include "ui/uisupport.h"

#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>

PostLists::PostLists(
    QWidget *ownerWindow, const Ui::QuillmateClass &form, std::function<int()> shownSite)
    : window(ownerWindow)
    , siteShown(std::move(shownSite))
    , ui(form)
{ }

void PostLists::setSearch(const QString &text)
{
    // Trimmed, so a search of only spaces counts as none: showCount() and logLoaded() test
    // isEmpty().
    searchText = text.trimmed();
}

int PostLists::postIdAt(const QModelIndex &index)
{
    const QVariant id = index.data(PostListModel::PostIdRole);
    // A placeholder row or an invalid index has no PostIdRole data. The invalid QVariant then
    // yields -1.
    return id.isValid() ? id.toInt() : -1;
}

void PostLists::reload(PostListModel *&model, QListView *view, int which)
{
    // The first call builds the model with the search already set and hands it to the view, then
    // returns. Later calls keep the same model on the same view and only call show(). which is
    // cast back to PostList; any value other than Published or Drafts gets the pages placeholder.
    if (!model) {
        const auto kind = static_cast<DatabaseManager::PostList>(which);
        const QString placeholder = kind == DatabaseManager::PostList::Published
            ? tr("暂无已发布文章")
            : kind == DatabaseManager::PostList::Drafts ? tr("暂无草稿")
                                                        : tr("暂无页面");
        model = new PostListModel(siteShown(), kind, placeholder, window);
        model->setSearchText(searchText);
        view->setModel(model);
        view->setMinimumWidth(200);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        return;
    }
    model->show(siteShown(), searchText);
}

void PostLists::loadPublishedPosts()
{
    // The count from showCount() is passed on, so that a search is not counted a second time just
    // for the log.
    reload(published, ui.postsListWidget, int(DatabaseManager::PostList::Published));
    logLoaded(int(DatabaseManager::PostList::Published),
        showCount(ui.postsTab, "已发布", int(DatabaseManager::PostList::Published)));
}

void PostLists::loadDrafts()
{
    reload(drafts, ui.draftsListWidget, int(DatabaseManager::PostList::Drafts));
    logLoaded(int(DatabaseManager::PostList::Drafts),
        showCount(ui.draftsTab, "草稿", int(DatabaseManager::PostList::Drafts)));
}

void PostLists::loadPages()
{
    reload(pages, ui.pagesListWidget, int(DatabaseManager::PostList::Pages));
    logLoaded(int(DatabaseManager::PostList::Pages),
        showCount(ui.pagesTab, "页面", int(DatabaseManager::PostList::Pages)));
}

int PostLists::showCount(QWidget *tab, const char *name, int which) const
{
    // The tab's name as the form gives it, so that both read the same.
    const QString title = QCoreApplication::translate("QuillmateClass", name);
    // -1 stands for no count. With no search the tab keeps its plain title, and a failed count
    // also leaves the title plain. For example, 12 matching drafts give the title "name (12)".
    int found = -1;
    if (!searchText.isEmpty())
        found = DatabaseManager::instance()->countPosts(
            siteShown(), static_cast<DatabaseManager::PostList>(which), searchText);
    // A count that could not be read (logged by the store) is left out rather than shown as 0.
    ui.sidebarTabs->setTabText(ui.sidebarTabs->indexOf(tab),
        found < 0 ? title : QStringLiteral("%1 (%2)").arg(title).arg(found));
    return found;
}

void PostLists::logLoaded(int which, int found) const
{
    // Counting costs a statement; only for a log that shows it.
    if (!lcUi().isDebugEnabled())
        return;
    const auto kind = static_cast<DatabaseManager::PostList>(which);
    const bool isPublished = kind == DatabaseManager::PostList::Published;
    // The store is only asked here when showCount() gave -1, that is, when there is no search or
    // its count failed.
    const int count
        = found >= 0 ? found
                     : DatabaseManager::instance()->countPosts(siteShown(), kind, searchText);
    if (kind == DatabaseManager::PostList::Pages) {
        if (searchText.isEmpty())
            qCDebug(lcUi) << "加载页面：" << count << "个";
        else
            qCDebug(lcUi) << "搜索文章：" << searchText << "找到" << count << "个页面";
        return;
    }
    if (searchText.isEmpty())
        qCDebug(lcUi) << (isPublished ? "加载已发布文章：" : "加载草稿：") << count << "篇";
    else
        qCDebug(lcUi) << "搜索文章：" << searchText << "找到" << count
                      << (isPublished ? "篇已发布文章" : "篇草稿");
}

void PostLists::loadCategories()
{
    // Refilling the combo would otherwise put its first entry into the edit field; what the
    // user typed stays, as it does when the editor is cleared.
    const QString typed = ui.categoryCombo->currentText();
    // Clearing first keeps each reload from adding the categories a second time. Each item carries
    // the category id as its data.
    ui.categoryCombo->clear();

    const QList<Category> categories = DatabaseManager::instance()->getAllCategories(siteShown());
    qCDebug(lcUi) << "加载所有分类，共" << categories.size() << "个";
    for (const Category &category : categories) {
        qCDebug(lcUi) << "添加分类到下拉列表: ID=" << category.getId()
                      << "名称=" << category.getName();
        ui.categoryCombo->addItem(category.getName(), category.getId());
    }

    // NoInsert keeps pressing Enter from turning typed text into a new category entry.
    ui.categoryCombo->setEditable(true);
    ui.categoryCombo->setInsertPolicy(QComboBox::NoInsert);
    ui.categoryCombo->setEditText(typed);
}

void PostLists::loadTags()
{
    const QList<Tag> tags = DatabaseManager::instance()->getAllTags(siteShown());
    qCDebug(lcUi) << "加载所有标签，共" << tags.size() << "个";

    QStringList names;
    for (const Tag &tag : tags) {
        qCDebug(lcUi) << "添加标签到自动完成列表: ID=" << tag.getId() << "名称=" << tag.getName();
        names.append(tag.getName());
    }

    // A new completer is built on every load and parented to the window.
    auto *completer = new QCompleter(names, window);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Read before the replacement, because afterwards completer() returns the new one. On the
    // first load it is null, and deleting null does nothing.
    QCompleter *previous = ui.tagEdit->completer();
    ui.tagEdit->setCompleter(completer);
    // The line edit only lets go of a completer it does not own; the window owns them all.
    delete previous;
}
