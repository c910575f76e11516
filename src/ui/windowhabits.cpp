#include "ui/windowhabits.h"

#include "storage/databasemanager.h"
#include "ui/contentcount.h"
#include "ui/datetyping.h"
#include "ui/listentry.h"
#include "ui/postpreview.h"
#include "ui/quillmate.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDockWidget>
#include <QKeySequence>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <utility>

namespace {

const QLatin1String geometryKey("window/geometry");
const QLatin1String stateKey("window/state");
const QLatin1String splitterKey("window/splitter");

// What the editor gets beside the lists when the window first opens.
constexpr int editorWidth = 640;

// Long posts are re-laid out after a pause in typing, not on every key.
constexpr int previewDelayMs = 200;

void describe(QAction *action, const QString &toolTip, const QKeySequence &shortcut = {})
{
    action->setShortcut(shortcut);
    if (shortcut.isEmpty()) {
        action->setToolTip(toolTip);
        return;
    }
    action->setToolTip(
        QStringLiteral("%1 (%2)").arg(toolTip, shortcut.toString(QKeySequence::NativeText)));
}

} // namespace

WindowHabits::WindowHabits(QMainWindow *ownerWindow, Ui::QuillmateClass &form)
    : QObject(ownerWindow)
    , window(ownerWindow)
    , ui(form)
{
    setObjectName(QStringLiteral("windowHabits"));
    // Year first and no seconds, as dates are written in Chinese; the post keeps its seconds.
    ui.publishDateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    ui.publishDateEdit->setCalendarPopup(true);
    new DateTyping(ui.publishDateEdit);
    addPreview();
    addShortcutsAndToolTips();
    contentCount = new ContentCount(ui.contentEdit, ui.statusBar);
    // On a resize the lists keep their width and the editor (the pane after them, the window's
    // scroll area) takes the difference.
    const int lists = ui.mainSplitter->indexOf(listsPane());
    ui.mainSplitter->setStretchFactor(lists, 0);
    ui.mainSplitter->setStretchFactor(lists + 1, 1);
    restore();
}

QWidget *WindowHabits::listsPane() const
{
    QWidget *pane = ui.sidebarTabs;
    while (pane->parentWidget() && pane->parentWidget() != ui.mainSplitter)
        pane = pane->parentWidget();
    return pane;
}

int WindowHabits::listsWidth() const
{
    // The longest entry a list shows in full: a title of 30 Chinese characters, its date and
    // the mark of a post not everyone may read.
    DatabaseManager::ListedPost longest;
    longest.title = QString(30, QChar(0x6587));
    longest.publishDate = QDateTime(QDate(2026, 12, 28), QTime(23, 59));
    longest.siteStatus = SiteStatus::Pending;
    const QListView *list = ui.postsListWidget;
    int width = list->fontMetrics().horizontalAdvance(listEntryText(longest));
    // The entry's own margins, the list's frame and scroll bar, and the tab page around it.
    width += 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 8;
    width += 2 * list->frameWidth();
    width += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    const QMargins page = ui.postsTab->layout()->contentsMargins();
    width += page.left() + page.right();
    width += 2
            * ui.sidebarTabs->style()->pixelMetric(
                QStyle::PM_DefaultFrameWidth, nullptr, ui.sidebarTabs)
        + 4;
    return width;
}

void WindowHabits::addShortcutsAndToolTips()
{
    describe(ui.actionNew, tr("新建一篇文章"), QKeySequence::New);
    describe(ui.actionNewPage, tr("新建一个页面"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    describe(ui.actionOpen, tr("打开列表中选中的文章"), QKeySequence::Open);
    describe(ui.actionSave, tr("把文章保存到本机"), QKeySequence::Save);
    describe(ui.actionDelete, tr("删除当前文章"));
    // Only some desktops bind Quit; the others get the key most programs use.
    const QKeySequence quit = QKeySequence(QKeySequence::Quit).isEmpty()
        ? QKeySequence(Qt::CTRL | Qt::Key_Q)
        : QKeySequence(QKeySequence::Quit);
    describe(ui.actionExit, tr("退出羽笺"), quit);
    describe(ui.actionPublish, tr("发布当前文章到WordPress网站"));
    describe(ui.actionFetch, tr("从WordPress网站获取文章、页面、分类和标签"), QKeySequence(Qt::Key_F5));
    describe(ui.actionSync, tr("把当前文章同步到WordPress网站"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    describe(ui.actionSettings, tr("设置WordPress网站的地址和账号"));
    describe(ui.actionAbout, tr("关于羽笺"));
}

void WindowHabits::addPreview()
{
    previewDock = new QDockWidget(tr("预览"), window);
    previewDock->setObjectName(QStringLiteral("previewDock"));
    previewDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    preview = new PostPreview(previewDock);
    previewDock->setWidget(preview);
    window->addDockWidget(Qt::RightDockWidgetArea, previewDock);
    previewDock->hide();

    QAction *toggle = previewDock->toggleViewAction();
    toggle->setObjectName(QStringLiteral("actionPreview"));
    toggle->setIcon(QIcon(QStringLiteral(":/icons/preview.png")));
    describe(toggle, tr("显示或隐藏文章预览"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    auto *menuView = new QMenu(tr("视图"), ui.menuBar);
    menuView->setObjectName(QStringLiteral("menuView"));
    menuView->addAction(toggle);
    ui.menuBar->insertMenu(ui.menuSettings->menuAction(), menuView);
    ui.mainToolBar->addSeparator();
    ui.mainToolBar->addAction(toggle);

    previewTimer = new QTimer(this);
    previewTimer->setSingleShot(true);
    previewTimer->setInterval(previewDelayMs);
    connect(previewTimer, &QTimer::timeout, this, &WindowHabits::refreshPreview);
    // A hidden preview is brought up to date when it is shown, not while the user types.
    const auto edited = [this] {
        if (previewDock->isVisible())
            previewTimer->start();
    };
    connect(ui.titleEdit, &QLineEdit::textChanged, this, edited);
    connect(ui.contentEdit, &QPlainTextEdit::textChanged, this, edited);
    connect(ui.contentFormatCombo, &QComboBox::currentIndexChanged, this, edited);
    connect(previewDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            refreshPreview();
    });
}

void WindowHabits::refreshPreview()
{
    previewTimer->stop();
    preview->showPost(ui.titleEdit->text(), ui.contentEdit->toPlainText(),
        ContentFormat(ui.contentFormatCombo->currentData().toInt()));
}

void WindowHabits::restore()
{
    // Wide enough for the lists' longest entry beside a roomy editor, where the screen has the
    // room; the form's size otherwise.
    if (const QScreen *screen = window->screen()) {
        const int wanted = listsWidth() + editorWidth;
        const int room = screen->availableGeometry().width();
        if (wanted > window->width() && room > window->width())
            window->resize(qMin(wanted, room), window->height());
    }
    const QSettings settings;
    window->restoreGeometry(settings.value(geometryKey).toByteArray());
    window->restoreState(settings.value(stateKey).toByteArray());
    // Restoring a splitter also shows or hides its panes as saved; a pane the window keeps
    // hidden (the emptied form container) stays hidden whatever an older run left.
    QList<QWidget *> hidden;
    for (int i = 0; i < ui.mainSplitter->count(); ++i) {
        if (ui.mainSplitter->widget(i)->isHidden())
            hidden << ui.mainSplitter->widget(i);
    }
    restoredSplitter = ui.mainSplitter->restoreState(settings.value(splitterKey).toByteArray());
    for (QWidget *pane : std::as_const(hidden))
        pane->hide();
}

void WindowHabits::save() const
{
    QSettings settings;
    settings.setValue(geometryKey, window->saveGeometry());
    settings.setValue(stateKey, window->saveState());
    settings.setValue(splitterKey, ui.mainSplitter->saveState());
}
