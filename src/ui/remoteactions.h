#pragma once

#include "api/wordpressapi.h"
#include "model/siteconnection.h"
#include "sync/syncengine.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Post;
class PostEditorPane;
class PostListPane;
class QPushButton;
class QStatusBar;
class QWidget;

// What the window asks of the site shown: fetching its posts, syncing, publishing and deleting
// the editor's post, and what the user sees of the answers. Each site the window has talked to
// has an engine of its own, with a client made for that site's connection.
class RemoteActions final : public QObject
{
    Q_OBJECT

public:
    // The window parents the boxes; the status bar shows a fetch's progress and its cancel
    // button. shownSite names the site the window shows; runSettings opens the settings
    // dialog, for a fetch whose connection is incomplete.
    RemoteActions(QWidget *ownerWindow, QStatusBar *statusBar, PostEditorPane &editorPane,
        PostListPane &listPane, std::function<int()> shownSite, std::function<void()> runSettings);

    void fetch();
    void sync();
    bool publish();
    void deleteCurrentPost();

    // Runs then with the shown site's connection (its row in the store, its password from the
    // keyring) once the password is known: at once when it is, else from the event loop once
    // the keyring has answered, and not at all when another site is shown by then. A password
    // the keyring could not give is empty.
    void withShownConnection(std::function<void(const SiteConnection &connection)> then);
    // The engine of the connection's site, with a client made for that connection. A site
    // whose connection changed gets a new client and engine once its old ones are idle.
    SyncEngine *engineFor(const SiteConnection &connection);
    // Whether something of the shown site is on its way to or from it.
    bool shownSiteIsBusy() const;
    // No late answer may reach a window that is going away.
    void stopListening();

private slots:
    void onFetchFinished(const SyncEngine::FetchResult &result, const QStringList &errors);
    void onFetchFailed(const QStringList &errors);
    void onFetchCancelled();
    void onPostSent(quint64 tag, const Post &stored, const Post &answer, bool updated);
    void onSendFailed(quint64 tag, const QStringList &errors);
    void onSendConflict(quint64 tag, const Post &local, const Post &siteVersion);
    void onRemoteMissing(quint64 tag, const Post &local);
    void onPostDeleted(int localId, int remoteId);
    void onDeleteFailed(int localId, const QStringList &errors);
    void onTermsChanged();
    void onFetchProgress(WordPressAPI::Collection collection, int pagesDone, int pagesTotal);

private:
    // The shown site's engine, null while that site has had none.
    SyncEngine *shownEngine() const;
    void showFetchResult(const SyncEngine::FetchResult &result, const QStringList &errors);
    // One failed action, one box: everything its requests had to say, in the order it arose.
    void showFailure(const QString &title, const QStringList &errors);

    QWidget *window;
    QStatusBar *status;
    PostEditorPane &editor;
    PostListPane &lists;
    std::function<int()> currentSite;
    std::function<void()> openSettings;
    QPushButton *cancelFetchButton;
    // One engine, with its own client, per site the window has talked to, by site id.
    QHash<int, SyncEngine *> engines;
};
