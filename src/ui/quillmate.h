#pragma once

#include "ui/posteditor.h"
#include "ui/postlists.h"
#include "ui/quillmateclass.h"

#include <QMainWindow>

#include <memory>

class ContentImages;
class ImageUpload;
class MediaLibrary;
class PostEditorPane;
class PostListPane;
class QCloseEvent;
class QModelIndex;
class QResizeEvent;
class QScrollArea;
class RecoveryKeeper;
class RemoteActions;
class SiteSwitcher;
class WindowHabits;

// The program's main window: the post lists beside a form-style post editor.
class Quillmate final : public QMainWindow
{
    Q_OBJECT

public:
    explicit Quillmate(QWidget *parent = nullptr);
    ~Quillmate() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_actionNew_triggered();
    void on_actionOpen_triggered();
    void on_actionSave_triggered();
    void on_actionDelete_triggered();
    void on_actionExit_triggered();
    void on_actionPublish_triggered();
    void on_actionFetch_triggered();
    void on_actionSync_triggered();
    void on_actionSettings_triggered();
    void on_actionAbout_triggered();
    void on_postsListWidget_clicked(const QModelIndex &index);
    void on_draftsListWidget_clicked(const QModelIndex &index);
    void on_pagesListWidget_clicked(const QModelIndex &index);
    void on_actionNewPage_triggered();
    void on_saveButton_clicked();
    void on_deleteButton_clicked();
    void on_publishButton_clicked();
    void on_cancelButton_clicked();
    void on_addCategoryButton_clicked();
    void on_removeCategoryButton_clicked();
    void on_addTagButton_clicked();
    void on_removeTagButton_clicked();
    void on_uploadImageButton_clicked();

private:
    void openListEntry(const QModelIndex &index);
    void offerRecovery();

    Ui::QuillmateClass ui;
    PostEditor editor { this, ui };
    // Which site the window shows is the site box's business; null until it is made.
    int shownSite() const;

    PostLists lists { this, ui, [this] { return shownSite(); } };
    // What the window delegates; made once the form is set up.
    std::unique_ptr<PostListPane> listPane;
    std::unique_ptr<PostEditorPane> editorPane;
    RemoteActions *remote = nullptr;
    std::unique_ptr<SiteSwitcher> siteSwitcher;
    ImageUpload *imageUpload = nullptr;
    // Pictures pasted, dropped or inserted into the text.
    ContentImages *contentImages = nullptr;
    // The site's media library.
    MediaLibrary *mediaLibrary = nullptr;
    RecoveryKeeper *recovery = nullptr;
    QScrollArea *editorScrollArea = nullptr;
    // Shortcuts, the preview and what the window keeps between runs.
    WindowHabits *habits = nullptr;
    // Whether the lists and the editor have had their first split.
    bool splitterPlaced = false;
};
