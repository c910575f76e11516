#pragma once

#include <QObject>

class ContentCount;
class PostPreview;
class QDockWidget;
class QMainWindow;
class QTimer;
class QWidget;

namespace Ui {
class QuillmateClass;
}

// What people expect of a desktop program's main window, added to the window's form: the
// usual shortcuts and a tool tip on every action, the date shown the way Chinese readers
// write it, typed or picked from a calendar, a preview of the post beside the editor, the
// post's length in the status bar, and the window's size, its panes and the split between the
// lists and the editor kept from one run to the next.
class WindowHabits final : public QObject
{
    Q_OBJECT

public:
    // Call once the form is complete; restores what the last run left.
    WindowHabits(QMainWindow *ownerWindow, Ui::QuillmateClass &form);

    // Whether the split between lists and editor came from the last run, so that the window
    // leaves it alone when it is first laid out.
    bool splitterRestored() const { return restoredSplitter; }
    // Keeps the window's size and position, its panes and the split for the next run.
    void save() const;

    // Brings the preview up to date with the editor at once.
    void refreshPreview();

    // The width the lists take when the window is first laid out: enough for the longest
    // entry they show in full.
    int listsWidth() const;

private:
    void addShortcutsAndToolTips();
    void addPreview();
    void restore();
    // The splitter's pane that holds the lists.
    QWidget *listsPane() const;

    QMainWindow *window;
    Ui::QuillmateClass &ui;
    QDockWidget *previewDock = nullptr;
    PostPreview *preview = nullptr;
    QTimer *previewTimer = nullptr;
    ContentCount *contentCount = nullptr;
    bool restoredSplitter = false;
};
