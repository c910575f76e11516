#pragma once

#include "model/postsettings.h"
#include "ui/postsettingspanel.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>

class ContentHighlighter;
class Post;
class QLineEdit;
class QListWidget;
class QWidget;

namespace Ui {
class QuillmateClass;
}

// The editor half of the main window's form: fills its widgets from a post, clears them, reads
// them back, and edits the post's category and tag lists. Which post the editor holds, and
// whether it is saved, is the window's business.
class PostEditor final
{
    // Its texts are the window's own.
    Q_DECLARE_TR_FUNCTIONS(Quillmate)

public:
    // What the editor shows, at the precision the user can see and change it. Compared with
    // the state last loaded, saved or cleared to tell whether the user has edited anything.
    struct State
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
        ContentFormat contentFormat = ContentFormat::Html;
        QString postSettings;

        bool operator==(const State &other) const;
        bool operator!=(const State &other) const { return !(*this == other); }
    };

    // The window parents the boxes; the form's widgets are read through ui when used, since
    // the window moves them into a scroll area after this is built.
    PostEditor(QWidget *ownerWindow, const Ui::QuillmateClass &form);

    State state() const;
    // Whether the user changed what the editor shows since it showed base. The author the
    // program fills into an editor that holds no stored post (the display name from the
    // settings, which may have changed since) is no change of the user's.
    bool changedSince(const State &base, bool holdsStoredPost) const;
    void show(const Post &post);
    void clear();
    // Copies every field the editor shows into post, the title trimmed.
    void writeTo(Post &post) const;

    QLineEdit *titleEdit() const;
    // The content format the box is set to; switching it re-colours the content.
    ContentFormat contentFormat() const;
    // The content format a new post starts in: the settings' choice, HTML unless set.
    static ContentFormat defaultContentFormat();
    // The settings key of that choice: "html" or "markdown".
    static const char *const contentFormatKey;
    QStringList categories() const;
    QStringList tags() const;

    // Readies the widgets a new post starts in: a draft dated now, the title field focused.
    void prepareNewPost();
    void setupCategoryTagButtons();
    void enableTermEditing();
    // Shows the rows a page has, or those a post has: a page has no categories and tags.
    // show() and clear() set it by the post; a new page sets it after prepareNewPost().
    void setPageLayout(bool page);
    bool showsPage() const { return pageLayout; }
    // Shows the post's settings alone, the rest of the editor as it is.
    void showSettings(const Post &post);
    // The pages offered as a page's parent the next time a page is shown.
    void setParentChoices(const QList<PostSettingsPanel::ParentChoice> &choices);

    // Move the name typed into the category box or the tag field into its list and, when there
    // is one, into post. They return whether a name was added: not when the list has it
    // already or nothing was typed (which a box points out).
    bool addTypedCategory(Post *post);
    bool addTypedTag(Post *post);
    // Take the selected entry out of its list and, when there is one, out of post.
    void removeSelectedCategory(Post *post);
    void removeSelectedTag(Post *post);

private:
    void attach();
    void showContentFormat(ContentFormat format);
    std::optional<QString> addTypedName(
        QListWidget *list, const QString &typed, const QString &missingText);

    QWidget *window;
    const Ui::QuillmateClass &ui;
    ContentHighlighter *highlighter = nullptr; // owned by the content box's document
    bool pageLayout = false;
};
