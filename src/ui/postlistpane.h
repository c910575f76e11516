#pragma once

#include <QCoreApplication>

class PostLists;
class QLineEdit;
class QListView;
class QModelIndex;
class QTabWidget;
class QWidget;

// The window's left side: the published posts, the drafts and the pages in their tabs, with the
// search field above them that narrows all three as the user types.
class PostListPane final
{
    // Its texts are the window's own.
    Q_DECLARE_TR_FUNCTIONS(Quillmate)

public:
    // The search field is made here; the window places it above the tabs.
    PostListPane(QWidget *ownerWindow, PostLists &postLists, QTabWidget *sidebarTabs,
        QListView *publishedList, QListView *draftsList, QListView *pagesList);

    QLineEdit *searchField() const { return searchEdit; }
    // Reads the three lists anew from the store.
    void reloadPosts();
    // Reads the categories and tags the editor offers anew from the store.
    void reloadTerms();
    // The entry selected in the list whose tab is shown; invalid when there is none.
    QModelIndex selectedEntry() const;
    // Whether the tab shown is the pages' one.
    bool showsPages() const;

private:
    PostLists &lists;
    QTabWidget *tabs;
    QListView *published;
    QListView *drafts;
    QListView *pages;
    QLineEdit *searchEdit;
};
