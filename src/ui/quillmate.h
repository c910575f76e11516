#pragma once

#include "api/wordpressapi.h"
#include "model/category.h"
#include "model/post.h"
#include "model/tag.h"

#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDateTimeEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMenuBar;
class QNetworkReply;
class QPlainTextEdit;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QVBoxLayout;
class WindowHabits;

namespace Ui {

// The main window's form. Written by hand rather than compiled from a .ui file so that the
// window can hold it by value while start-up code and tests include this header without the
// generated files of the ui library. Members are declared in creation order; the widget tree
// owns every object they point to.
class QuillmateClass
{
public:
    QAction *actionNew = nullptr;
    QAction *actionOpen = nullptr;
    QAction *actionSave = nullptr;
    QAction *actionDelete = nullptr;
    QAction *actionExit = nullptr;
    QAction *actionPublish = nullptr;
    QAction *actionFetch = nullptr;
    QAction *actionSync = nullptr;
    QAction *actionSettings = nullptr;
    QAction *actionAbout = nullptr;
    QWidget *centralWidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QSplitter *mainSplitter = nullptr;
    QTabWidget *sidebarTabs = nullptr;
    QWidget *postsTab = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QListWidget *postsListWidget = nullptr;
    QWidget *draftsTab = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QListWidget *draftsListWidget = nullptr;
    QWidget *editorContainer = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QHBoxLayout *titleLayout = nullptr;
    QLabel *titleLabel = nullptr;
    QLineEdit *titleEdit = nullptr;
    QLabel *contentLabel = nullptr;
    QPlainTextEdit *contentEdit = nullptr;
    QLabel *excerptLabel = nullptr;
    QLineEdit *excerptEdit = nullptr;
    QHBoxLayout *dateLayout = nullptr;
    QLabel *publishDateLabel = nullptr;
    QDateTimeEdit *publishDateEdit = nullptr;
    QHBoxLayout *authorLayout = nullptr;
    QLabel *authorLabel = nullptr;
    QLineEdit *authorEdit = nullptr;
    QLabel *categoriesLabel = nullptr;
    QHBoxLayout *categoryLayout = nullptr;
    QComboBox *categoryCombo = nullptr;
    QPushButton *addCategoryButton = nullptr;
    QListWidget *categoriesList = nullptr;
    QPushButton *removeCategoryButton = nullptr;
    QLabel *tagsLabel = nullptr;
    QHBoxLayout *tagLayout = nullptr;
    QLineEdit *tagEdit = nullptr;
    QPushButton *addTagButton = nullptr;
    QListWidget *tagsList = nullptr;
    QPushButton *removeTagButton = nullptr;
    QHBoxLayout *imageLayout = nullptr;
    QLabel *featuredImageLabel = nullptr;
    QLineEdit *featuredImageUrlEdit = nullptr;
    QPushButton *uploadImageButton = nullptr;
    QCheckBox *isDraftCheckBox = nullptr;
    QHBoxLayout *buttonLayout = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *publishButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QMenuBar *menuBar = nullptr;
    QMenu *menuFile = nullptr;
    QMenu *menuBlog = nullptr;
    QMenu *menuSettings = nullptr;
    QMenu *menuHelp = nullptr;
    QToolBar *mainToolBar = nullptr;
    QStatusBar *statusBar = nullptr;

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};

} // namespace Ui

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
    void on_postsListWidget_itemClicked(QListWidgetItem *item);
    void on_draftsListWidget_itemClicked(QListWidgetItem *item);
    void on_saveButton_clicked();
    void on_deleteButton_clicked();
    void on_publishButton_clicked();
    void on_cancelButton_clicked();
    void on_addCategoryButton_clicked();
    void on_removeCategoryButton_clicked();
    void on_addTagButton_clicked();
    void on_removeTagButton_clicked();
    void on_uploadImageButton_clicked();
    void onPostsReceived(const QList<Post> &posts);
    void onPostCreated(const Post &post);
    void onPostUpdated(const Post &post);
    void onPostDeleted(int postId);
    void onCategoriesReceived(const QList<Category> &categories);
    void onTagsReceived(const QList<Tag> &tags);
    void onMediaUploaded(const QString &url, int mediaId);
    void onApiError(const QString &errorMessage);
    void onFetchProgress(WordPressAPI::Collection collection, int pagesDone, int pagesTotal);
    void onCategoryCreated(const Category &category);
    void onTagCreated(const Tag &tag);

private:
    // What the editor shows, at the precision the user can see and change it. Compared with
    // the state last loaded, saved or cleared to tell whether the user has edited anything.
    struct EditorState
    {
        QString title;
        QString content;
        QString excerpt;
        QString publishDate;
        QString author;
        QString featuredImageUrl;
        bool draft = true;
        QStringList categories;
        QStringList tags;

        bool operator==(const EditorState &other) const;
        bool operator!=(const EditorState &other) const { return !(*this == other); }
    };

    void setupCategoryTagButtons();
    void loadPublishedPosts();
    void loadDrafts();
    void openListEntry(QListWidgetItem *item);
    void loadPostToEditor(const Post &post);
    void loadCategories();
    void loadTags();
    void clearEditor();
    bool saveCurrentPost();
    bool offerToSaveChanges();
    EditorState editorState() const;
    bool publishCurrentPost();
    void deleteCurrentPost();
    void applySentPost(const Post &post, bool updated);
    void runSettingsDialog();
    // Shows a box whose text carries what the site or the user sent, as plain text, so that
    // markup in it is shown as written rather than rendered.
    void showPlainBox(QMessageBox::Icon icon, const QString &title, const QString &text);

    Ui::QuillmateClass ui;
    std::unique_ptr<Post> currentPost;
    bool isSaved = false;
    // The editor as last loaded, saved or cleared.
    EditorState savedState;
    QScrollArea *editorScrollArea = nullptr;
    // Shortcuts, the preview and what the window keeps between runs.
    WindowHabits *habits = nullptr;
    // Whether the lists and the editor have had their first split.
    bool splitterPlaced = false;

    // Counts the post objects the editor has held, so that an answer can tell whether the
    // post it was sent for is still the one in the editor, a post never stored included.
    quint64 postSerial = 0;
    // The posts the last sync (or publish), deletion and upload were started for, so that each
    // answer reaches the post it belongs to even when the editor shows another one by the time
    // it arrives. Local id -1: a post never stored, or none.
    // A fetch asks for the posts once the site's categories and tags are in: the posts name
    // their terms by the site's ids, which only those lists turn into names.
    int termFetchesRunning = 0;
    bool postsAwaitTerms = false;
    void termFetchEnded();

    int syncedPostId = -1;
    quint64 syncedSerial = 0;
    QString syncedAuthor;
    QString syncedFeaturedImageUrl;
    int deletedPostId = -1;
    int uploadPostId = -1;
    quint64 uploadSerial = 0;
    bool uploadHadPost = false;
    // The upload under way, while its progress dialog is open; a cancel aborts it.
    QPointer<QNetworkReply> runningUpload;
    // Set while a cancelled upload is aborted, whose failure the user needs no box for.
    bool discardingUploadErrors = false;
};
