#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

class PostListModel;
class QListView;
class QModelIndex;
class QWidget;

namespace Ui {
class QuillmateClass;
}

// What the main window shows from the local store: the published posts, the drafts and the
// pages in the three side lists, the categories in the editor's category box and the tags as
// completions of its tag field. Each list is a view over a PostListModel, which reads a page of entries from
// the store as they come into view.
class PostLists final
{
    // Its texts are the window's own.
    Q_DECLARE_TR_FUNCTIONS(Quillmate)

public:
    // The window owns the tag completers and the list models; the form's widgets are read
    // through ui when used. shownSite names the site whose posts and terms are shown.
    PostLists(QWidget *ownerWindow, const Ui::QuillmateClass &form,
        std::function<int()> shownSite);

    void loadPublishedPosts();
    void loadDrafts();
    void loadPages();
    // The lists show only the posts whose title, content or excerpt hold every fragment of text,
    // newest first, and their tabs how many; an empty text shows them all again. The lists
    // follow at their next load.
    void setSearch(const QString &text);
    QString search() const { return searchText; }
    void loadCategories();
    void loadTags();

    // The local id of the post an entry of any list names, -1 for a placeholder or none.
    static int postIdAt(const QModelIndex &index);

private:
    // Puts the model under the list the first time and reads the list anew.
    void reload(PostListModel *&model, QListView *view, int which);
    // While a search is on, the tab's title says how many posts of its list match; returns
    // that number, or -1 when there is no search or it could not be counted.
    int showCount(QWidget *tab, const char *name, int which) const;
    // One log line for the list: how many posts it holds, or how many the search found (found,
    // when showCount() has counted them already).
    void logLoaded(int which, int found) const;

    QWidget *window;
    std::function<int()> siteShown;
    QString searchText;
    const Ui::QuillmateClass &ui;
    PostListModel *published = nullptr;
    PostListModel *drafts = nullptr;
    PostListModel *pages = nullptr;
};
