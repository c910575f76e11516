#pragma once

#include <QCoreApplication>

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
    void loadCategories();
    void loadTags();

private:
    QWidget *window;
    const Ui::QuillmateClass &ui;
};
