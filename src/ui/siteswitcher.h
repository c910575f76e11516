#pragma once

#include <QCoreApplication>
#include <QString>

class PostEditorPane;
class PostListPane;
class QAction;
class QMainWindow;
class QMenu;
class QStatusBar;
class QToolBar;
class RemoteActions;
class SiteChooser;

// The window and the user's several sites: the site box in the tool bar, showing another site,
// copying the editor's post to another site, and the settings dialog that edits, adds and
// removes sites.
class SiteSwitcher final
{
    // Its texts are the window's own.
    Q_DECLARE_TR_FUNCTIONS(Quillmate)

public:
    // The site box goes into siteToolBar; copying to another site is offered in blogMenu while
    // there is one. The window parents the boxes and dialogs.
    SiteSwitcher(QMainWindow *ownerWindow, QToolBar *siteToolBar, QMenu *blogMenu,
        PostEditorPane &editorPane, PostListPane &listPane, RemoteActions &remoteActions);

    // Reads the sites from the store and shows the selected one.
    void start();
    int current() const;
    // Shows the site with that id, after asking what leaving the shown one needs; false when
    // it stays as it was.
    bool switchTo(int siteId);
    void runSettingsDialog();
    // Copies the editor's stored post to another site, as an unsent local post there.
    void copyPostToSite();

private:
    // Whether the window may show another site now: nothing of this one is on its way to or
    // from the site, and the editor's changes are saved or dropped on the user's word.
    bool mayLeaveSite();
    // Says so and answers true while something of the shown site is on its way to or from it;
    // then is what the user must wait for to do ("切换站点", "删除站点").
    bool siteIsBusy(const QString &then);
    // Copying a post to another site is offered only while there is one.
    void offerCopyToSite();
    void onSiteChanged();
    // Asks, then removes the site shown with its local posts, and shows another.
    void removeShownSite();

    QMainWindow *window;
    QMenu *menu;
    PostEditorPane &editor;
    PostListPane &lists;
    RemoteActions &remote;
    SiteChooser *sites;
    QAction *actionCopyToSite;
};
