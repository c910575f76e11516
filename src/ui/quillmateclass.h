#pragma once

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class PostSettingsPanel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QVBoxLayout;
class QWidget;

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
    QAction *actionNewPage = nullptr;
    QWidget *centralWidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QSplitter *mainSplitter = nullptr;
    QTabWidget *sidebarTabs = nullptr;
    QWidget *postsTab = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QListView *postsListWidget = nullptr;
    QWidget *draftsTab = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QListView *draftsListWidget = nullptr;
    QWidget *pagesTab = nullptr;
    QVBoxLayout *pagesTabLayout = nullptr;
    QListView *pagesListWidget = nullptr;
    QWidget *editorContainer = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QHBoxLayout *titleLayout = nullptr;
    QLabel *titleLabel = nullptr;
    QLineEdit *titleEdit = nullptr;
    QLabel *contentLabel = nullptr;
    QComboBox *contentFormatCombo = nullptr;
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
    PostSettingsPanel *postSettingsPanel = nullptr;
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

    // Moves the editor's rows out of editorContainer into the content widget of a new scroll
    // area, which takes the container's place in mainSplitter, so that a low window scrolls the
    // editor instead of squeezing it. The emptied container stays in the splitter, hidden;
    // from then on editorContainer refers to the scroll area's content widget.
    QScrollArea *moveEditorIntoScrollArea();
    // Puts widget above sidebarTabs in a new pane that takes the tabs' place in mainSplitter,
    // so that it takes no room from the tab bar (as a corner widget would); returns the pane.
    QWidget *putAboveTabs(QWidget *widget);
};

} // namespace Ui
