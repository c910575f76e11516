#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

class Post;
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
class QPlainTextEdit;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QVBoxLayout;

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
    void on_actionExit_triggered();
    void on_postsListWidget_itemClicked(QListWidgetItem *item);
    void on_draftsListWidget_itemClicked(QListWidgetItem *item);
    void on_saveButton_clicked();
    void on_cancelButton_clicked();
    void on_addCategoryButton_clicked();
    void on_removeCategoryButton_clicked();
    void on_addTagButton_clicked();
    void on_removeTagButton_clicked();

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

    Ui::QuillmateClass ui;
    std::unique_ptr<Post> currentPost;
    bool isSaved = false;
    // The editor as last loaded, saved or cleared.
    EditorState savedState;
    QScrollArea *editorScrollArea = nullptr;
};
