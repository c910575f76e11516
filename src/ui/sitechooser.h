#pragma once

#include "model/site.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QComboBox;
class QMainWindow;
class QToolBar;
class QWidgetAction;

// Which of the user's sites the window shows and acts on. It keeps two things in step: the
// settings' selected site, which the window opens on at its next start, and the site box in
// the tool bar. The window's parts ask current() which site's posts and terms to show. A site's
// connection is its row in the store (and its password in the keyring); the settings say only
// which site is shown. With one site the box is hidden and the window looks as it always did.
class SiteChooser final : public QObject
{
    Q_OBJECT

public:
    // mayLeaveSite is asked before the window shows another site; false keeps the one shown.
    SiteChooser(
        QMainWindow *ownerWindow, QToolBar *siteToolBar, std::function<bool()> mayLeaveSite);

    // Shows the settings' selected site; a selected site the store no longer has gives way to
    // its first site. The connection an older version kept in the settings is read into the first
    // site once, filling only what its row lacks. Then fills the box.
    void start();
    // Shows the site with that id, after asking mayLeave; false when it stays as it was.
    bool switchTo(int siteId);
    // Reads the sites anew and shows the same site, or the first one when the store no longer
    // holds it, without asking anything: after a removed site.
    void follow();

    int current() const { return currentId; }
    QList<Site> sites() const { return known; }
    // How the user tells the sites apart: the address without its scheme.
    static QString label(const Site &site);

signals:
    // Another site is now shown: its lists, terms and editor need reading anew.
    void siteChanged();

private:
    void select(int siteId);
    void fillBox();

    QMainWindow *window;
    QToolBar *toolBar;
    QComboBox *box;
    // In the tool bar only while there are two sites or more.
    QAction *separator;
    QWidgetAction *boxAction;
    std::function<bool()> mayLeave;
    QList<Site> known;
    int currentId = -1;
};
