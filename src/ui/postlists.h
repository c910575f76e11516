#pragma once

#include <QCoreApplication>
#include <QString>

class QListWidget;
class QWidget;

namespace Ui {
class QuillmateClass;
}

// What the main window shows from the local store: the published posts and the drafts in the
// two side lists, the categories in the editor's category box and the tags as completions of
// its tag field.
class PostLists final
{
    // Its texts are the window's own.
    Q_DECLARE_TR_FUNCTIONS(Quillmate)

public:
    // The window owns the tag completers; the form's widgets are read through ui when used.
    PostLists(QWidget *window, const Ui::QuillmateClass &ui);

    void loadPublishedPosts();
    void loadDrafts();
    // Both lists show only the posts whose title, content or excerpt hold every fragment of
    // text, newest first; an empty text shows them all again.
    void setSearch(const QString &text);
    QString search() const { return searchText; }
    // The most entries a search puts into a list; the rest is counted in a last entry.
    static constexpr int maxSearchResults = 500;
    void loadCategories();
    void loadTags();

private:
    // Fills the list with the search's results; false when no search is set.
    bool showSearchResults(QListWidget *list, int which, const QString &placeholder);

    QWidget *window;
    QString searchText;
    const Ui::QuillmateClass &ui;
};
