#pragma once

#include "api/wordpressapi.h"
#include "model/category.h"
#include "model/post.h"
#include "model/siteconnection.h"
#include "model/tag.h"
#include "sync/syncengine.h"
#include "ui/posteditor.h"
#include "ui/postlists.h"
#include "ui/quillmateclass.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ImageUpload;
class QAction;
class QCloseEvent;
class QModelIndex;
class QResizeEvent;
class QScrollArea;
class QLineEdit;
class QPushButton;
class RecoveryKeeper;
class SettingsDialog;
class SiteChooser;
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
    void on_saveButton_clicked();
    void on_deleteButton_clicked();
    void on_publishButton_clicked();
    void on_cancelButton_clicked();
    void on_addCategoryButton_clicked();
    void on_removeCategoryButton_clicked();
    void on_addTagButton_clicked();
    void on_removeTagButton_clicked();
    void on_uploadImageButton_clicked();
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
    void onSiteChanged();
    void copyPostToSite();

private:
    using EditorState = PostEditor::State;

    void loadPublishedPosts();
    void loadDrafts();
    void openListEntry(const QModelIndex &index);
    void loadPostToEditor(const Post &post);
    void loadCategories();
    void loadTags();
    void clearEditor();
    bool saveCurrentPost();
    bool offerToSaveChanges();
    EditorState editorState() const;
    bool publishCurrentPost();
    void deleteCurrentPost();
    void showFetchResult(const SyncEngine::FetchResult &result, const QStringList &errors);
    void showFailure(const QString &title, const QStringList &errors);
    std::optional<Post> unsavedWork() const;
    void offerRecovery();
    void applyUploadedImage(const QString &url, int mediaId);
    void runSettingsDialog();
    // Whether the window may show another site now: nothing of this one is on its way to or
    // from the site, and the editor's changes are saved or dropped on the user's word.
    bool mayLeaveSite();
    // Says so and answers true while something of the shown site is on its way to or from it;
    // then is what the user must wait for to do ("切换站点", "删除站点").
    bool siteIsBusy(const QString &then);
    // Runs then with the shown site's connection (its row in the store, its password from the
    // keyring) once the password is known: at once when it is, else from the event loop once
    // the keyring has answered, and not at all when another site is shown by then. A password
    // the keyring could not give is empty.
    void withShownConnection(std::function<void(const SiteConnection &connection)> then);
    // The engine of the connection's site, with a client made for that connection. A site
    // whose connection changed gets a new client and engine once its old ones are idle.
    SyncEngine *engineFor(const SiteConnection &connection);
    // The shown site's engine, null while that site has had none.
    SyncEngine *shownEngine() const;
    // Copying a post to another site is offered only while there is one.
    void offerCopyToSite();
    // Asks, then removes the site shown with its local posts, and shows another.
    void removeShownSite();
    // Shows a box whose text carries what the site or the user sent, as plain text, so that
    // markup in it is shown as written rather than rendered.
    void showPlainBox(QMessageBox::Icon icon, const QString &title, const QString &text);

    Ui::QuillmateClass ui;
    PostEditor editor { this, ui };
    PostLists lists { this, ui };
    ImageUpload *imageUpload = nullptr;
    // One engine, with its own client, per site the window has talked to, by site id.
    QHash<int, SyncEngine *> engines;
    RecoveryKeeper *recovery = nullptr;
    QPushButton *cancelFetchButton = nullptr;
    QLineEdit *searchEdit = nullptr;
    SiteChooser *sites = nullptr;
    QAction *actionCopyToSite = nullptr;
    // The settings dialog while it is open.
    QPointer<SettingsDialog> settingsDialog;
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
};
