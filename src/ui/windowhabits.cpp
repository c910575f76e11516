#include "ui/windowhabits.h"

#include "ui/postpreview.h"
#include "ui/quillmate.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QDockWidget>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>

#include <utility>

namespace {

const QLatin1String geometryKey("window/geometry");
const QLatin1String stateKey("window/state");
const QLatin1String splitterKey("window/splitter");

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

WindowHabits::WindowHabits(QMainWindow *window, Ui::QuillmateClass &ui)
    : QObject(window)
    , window(window)
    , ui(ui)
{
    setObjectName(QStringLiteral("windowHabits"));
    // Year first and no seconds, as dates are written in Chinese; the post keeps its seconds.
    ui.publishDateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    addPreview();
    addShortcutsAndToolTips();
    // On a resize the lists keep their width and the editor (the pane after them, the window's
    // scroll area) takes the difference.
    const int lists = ui.mainSplitter->indexOf(ui.sidebarTabs);
    ui.mainSplitter->setStretchFactor(lists, 0);
    ui.mainSplitter->setStretchFactor(lists + 1, 1);
    restore();
}

void WindowHabits::addShortcutsAndToolTips()
{
    describe(ui.actionNew, tr("新建一篇文章"), QKeySequence::New);
    describe(ui.actionOpen, tr("打开列表中选中的文章"), QKeySequence::Open);
    describe(ui.actionSave, tr("把文章保存到本机"), QKeySequence::Save);
    describe(ui.actionDelete, tr("删除当前文章"));
    // Only some desktops bind Quit; the others get the key most programs use.
    const QKeySequence quit = QKeySequence(QKeySequence::Quit).isEmpty()
        ? QKeySequence(Qt::CTRL | Qt::Key_Q)
        : QKeySequence(QKeySequence::Quit);
    describe(ui.actionExit, tr("退出羽笺"), quit);
    describe(ui.actionPublish, tr("发布当前文章到WordPress网站"));
    describe(ui.actionFetch, tr("从WordPress网站获取文章、分类和标签"), QKeySequence(Qt::Key_F5));
    describe(ui.actionSync, tr("把当前文章同步到WordPress网站"));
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
    connect(previewDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            refreshPreview();
    });
}

void WindowHabits::refreshPreview()
{
    previewTimer->stop();
    preview->showPost(ui.titleEdit->text(), ui.contentEdit->toPlainText());
}

void WindowHabits::restore()
{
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
