/*
 * Builds the search field over the three post lists and turns what is typed into a filter for all
 * of them, once typing pauses. The text goes to the shared PostLists through setSearch() before
 * reloadPosts() runs, because the lists only pick up a new search at their next load. The same
 * pane tells which tab is shown, so that opening from the menu can use the selection in that list.
 */
#include "postlistpane.h"

#include "ui/postlists.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>

PostListPane::PostListPane(QWidget *ownerWindow, PostLists &postLists, QTabWidget *sidebarTabs,
    QListView *publishedList, QListView *draftsList, QListView *pagesList)
    : lists(postLists)
    , tabs(sidebarTabs)
    , published(publishedList)
    , drafts(draftsList)
    , pages(pagesList)
    , searchEdit(new QLineEdit)
{
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(tr("搜索文章"));
    searchEdit->setToolTip(tr("按标题、正文和摘要中的字词筛选文章和页面列表（中文两个字以上即可）"));
    searchEdit->setClearButtonEnabled(true);
    // The action lives on the field with WidgetShortcut context, so Escape clears the search only
    // while the field has focus. Clearing emits textChanged, so the lists go back to unfiltered
    // after the pause.
    auto *clearSearch = new QAction(searchEdit);
    clearSearch->setShortcut(Qt::Key_Escape);
    clearSearch->setShortcutContext(Qt::WidgetShortcut);
    searchEdit->addAction(clearSearch);
    QObject::connect(clearSearch, &QAction::triggered, searchEdit, &QLineEdit::clear);
    // The lists follow once typing pauses, not at every key.
    auto *searchPause = new QTimer(ownerWindow);
    searchPause->setSingleShot(true);
    searchPause->setInterval(150);
    // Each textChanged restarts the single-shot timer, so three quick keys lead to one reload 150
    // ms after the last one, not three.
    QObject::connect(searchEdit, &QLineEdit::textChanged, searchPause, qOverload<>(&QTimer::start));
    QObject::connect(searchPause, &QTimer::timeout, ownerWindow, [this] {
        lists.setSearch(searchEdit->text());
        reloadPosts();
    });
    auto *find = new QShortcut(QKeySequence::Find, ownerWindow);
    QObject::connect(find, &QShortcut::activated, ownerWindow, [this] {
        searchEdit->setFocus(Qt::ShortcutFocusReason);
        searchEdit->selectAll();
    });
}

void PostListPane::reloadPosts()
{
    lists.loadPublishedPosts();
    lists.loadDrafts();
    lists.loadPages();
}

void PostListPane::reloadTerms()
{
    lists.loadCategories();
    lists.loadTags();
}

QModelIndex PostListPane::selectedEntry() const
{
    // The pages tab is found by ancestry first; of the other tabs, index 0 means published and any
    // other index means drafts.
    const QListView *list = showsPages() ? pages
        : tabs->currentIndex() == 0      ? published
                                         : drafts;
    return list->currentIndex();
}

bool PostListPane::showsPages() const
{
    const QWidget *shown = tabs->currentWidget();
    // isAncestorOf still finds the list when it sits in nested widgets inside the tab. With no
    // current widget the answer is false.
    return shown && shown->isAncestorOf(pages);
}
