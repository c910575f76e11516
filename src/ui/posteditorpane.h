#pragma once

#include "model/post.h"
#include "ui/posteditor.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PostListPane;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QWidget;
class RecoveryKeeper;

// Which post the editor holds and what became of it: starting a new post, loading a stored one,
// clearing, saving, and asking whether to save the user's changes before they are dropped.
class PostEditorPane final
{
    // Its texts are the window's own.
    Q_DECLARE_TR_FUNCTIONS(Quillmate)

public:
    using State = PostEditor::State;

    // The widgets the editor's post is shown in beyond what postEditor fills and reads: the
    // author and image fields, the post's term lists and the draft box the window writes into.
    struct Widgets
    {
        QLineEdit *authorEdit = nullptr;
        QLineEdit *featuredImageUrlEdit = nullptr;
        QListWidget *categoriesList = nullptr;
        QListWidget *tagsList = nullptr;
        QCheckBox *isDraftCheckBox = nullptr;
    };

    // The window parents the boxes; listPane is read anew after every save.
    // shownSite names the site the window shows, where a new post is stored.
    PostEditorPane(QWidget *ownerWindow, PostEditor &postEditor, PostListPane &listPane,
        std::function<int()> shownSite, Widgets widgets);

    // The keeper of the editor's unsaved work; a save or a dropped change ends its copy.
    void setRecovery(RecoveryKeeper *keeper) { recovery = keeper; }

    // The post in the editor, null when it holds none.
    Post *post() const { return currentPost.get(); }
    // Counts the post objects the editor has held, so that an answer can tell whether the post
    // it was sent for is still the one in the editor, a post never stored included.
    quint64 serial() const { return postSerial; }
    // Whether the editor still holds the post it held when serial() said serialThen.
    bool holds(quint64 serialThen) const;
    // Whether the editor holds a post loaded from the store or saved to it since.
    bool holdsStoredPost() const { return currentPost && isSaved; }
    // Whether the editor shows its post exactly as the store holds it.
    bool showsStoredUnchanged() const;

    void startNewPost();
    // The same for a new page of the site shown.
    void startNewPage();
    void load(const Post &post);
    void clear();
    // Drops the editor's post and the copy of its unsaved work: its site is gone.
    void discard();
    bool save();
    // Saves the post and publishes it here: the user's word that everyone may read it on the
    // site, whatever the site held it as. The draft box then shows it published.
    bool publish();
    // Asks whether to save before the editor's content is replaced or dropped. Returns whether
    // the caller may go on.
    bool offerToSaveChanges();
    // The editor's post with what the editor shows, when that is not what the store holds.
    std::optional<Post> unsavedWork() const;
    // Puts the recovered copy of unsaved work back into the editor, over the stored post it
    // was written on when there is one.
    void restore(const Post &copy);

    // The image uploaded for the editor's post: shown, and stored with the post.
    void applyUploadedImage(const QString &url, int mediaId);
    // Shows the editor's post's settings as it holds them now (after the site answered a sync),
    // unless the user has changed them in the editor since they were last shown.
    void showPostSettings();
    // Shows the post's categories and tags in its lists again, after the store's terms changed.
    void showPostTerms();
    // The display name of the site shown changed from before to now. Only what the editor
    // filled in itself takes it: the author of an empty editor or of a new post, as long as
    // the field still shows before. A stored post's author and a name the user typed stay.
    void takeDisplayName(const QString &before, const QString &now);

    // The buttons beside the category and tag lists.
    void addCategory();
    void removeCategory();
    void addTag();
    void removeTag();

private:
    // Offers the site's pages the site knows as parents of page, leaving out page itself and
    // the pages under it.
    void offerParents(const Post &page);

    QWidget *window;
    PostEditor &editor;
    PostListPane &lists;
    std::function<int()> siteShown;
    Widgets form;
    RecoveryKeeper *recovery = nullptr;
    std::unique_ptr<Post> currentPost;
    bool isSaved = false;
    // The editor as last loaded, saved or cleared.
    State savedState;
    quint64 postSerial = 0;
};
