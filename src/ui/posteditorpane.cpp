#include "posteditorpane.h"

#include "storage/databasemanager.h"
#include "sync/outgoingcontent.h"
#include "sync/pageparents.h"
#include "sync/postfate.h"
#include "ui/contentquestions.h"
#include "ui/featuredimagefield.h"
#include "ui/postlistpane.h"
#include "ui/recoverykeeper.h"
#include "ui/uisupport.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>

PostEditorPane::PostEditorPane(
    QWidget *ownerWindow, PostEditor &postEditor, PostListPane &listPane,
    std::function<int()> shownSite, Widgets widgets)
    : window(ownerWindow)
    , editor(postEditor)
    , lists(listPane)
    , siteShown(std::move(shownSite))
    , form(widgets)
{ }

bool PostEditorPane::holds(quint64 serialThen) const
{
    return currentPost && postSerial == serialThen;
}

bool PostEditorPane::showsStoredUnchanged() const
{
    return currentPost && isSaved && editor.state() == savedState;
}

void PostEditorPane::startNewPost()
{
    clear();

    currentPost = std::make_unique<Post>();
    ++postSerial;
    currentPost->setAuthor(UiSupport::userName());
    currentPost->setPublishDate(QDateTime::currentDateTime());
    // Sticky is offered where the site has said it lets this user make posts sticky.
    currentPost->setStickyAllowed(DatabaseManager::instance()->siteGrantsSticky(siteShown()));
    editor.showSettings(*currentPost);

    editor.prepareNewPost();
    lists.reloadTerms();
    editor.enableTermEditing();

    isSaved = false;
    // The date just filled in is the new post's default, not an edit.
    savedState = editor.state();
}

void PostEditorPane::startNewPage()
{
    startNewPost();
    currentPost->setType(PostType::Page);
    offerParents(*currentPost);
    editor.show(*currentPost);
    editor.prepareNewPost();
    savedState = editor.state();
}

void PostEditorPane::offerParents(const Post &page)
{
    if (!page.isPage())
        return;
    QList<PageParents::Page> known;
    for (const DatabaseManager::ListedPost &listed : DatabaseManager::instance()->listPostsPage(
             siteShown(), DatabaseManager::PostList::Pages, 0, -1))
        known.append({ listed.remoteId, listed.parentId, listed.title });
    QList<PostSettingsPanel::ParentChoice> choices;
    for (const PageParents::Page &choice : PageParents::choicesFor(known, page.getRemoteId()))
        choices.append({ choice.remoteId, choice.title });
    editor.setParentChoices(choices);
}

void PostEditorPane::load(const Post &loaded)
{
    // A post whose text on the site is not the one sent from here asks which one to keep.
    const Post post = ContentQuestions::settleOnOpening(window, loaded);
    offerParents(post);
    editor.show(post);
    currentPost = std::make_unique<Post>(post);
    ++postSerial;
    isSaved = true;
    savedState = editor.state();
}

void PostEditorPane::clear()
{
    editor.clear();
    currentPost.reset();
    ++postSerial;
    isSaved = false;
    savedState = editor.state();
}

void PostEditorPane::discard()
{
    recovery->discard();
    clear();
}

bool PostEditorPane::save()
{
    if (!currentPost) {
        currentPost = std::make_unique<Post>();
        ++postSerial;
        currentPost->setStatus(PostStatus::Draft);
        currentPost->setPublishDate(QDateTime::currentDateTime());
        // Names added while no post was current are in the lists only; they belong to the post
        // this save creates.
        currentPost->setCategories(editor.categories());
        currentPost->setTags(editor.tags());
    }

    auto *titleEdit = editor.titleEdit();
    const QString title = titleEdit->text().trimmed();
    if (title.isEmpty()) {
        QMessageBox::warning(window, tr("标题为空"), tr("请输入文章标题后再保存。"));
        titleEdit->setFocus();
        return false;
    }

    const PostStatus before = currentPost->getStatus();
    editor.writeTo(*currentPost);
    // Clearing the draft box of a draft publishes it, whatever the site held it as.
    if (before == PostStatus::Draft && currentPost->getStatus() == PostStatus::Published)
        *currentPost = PostFate::publishedByUser(*currentPost);
    // An emptied image field takes the image off the site's post as well.
    if (currentPost->getFeaturedImageUrl().isEmpty() && currentPost->getFeaturedMediaId() > 0)
        currentPost->setFeaturedMediaId(0);

    DatabaseManager *store = DatabaseManager::instance();
    // One write: a post whose changes are not marked as unsent could be overwritten by the
    // next fetch, so the save only counts with the mark. An empty term list means the user
    // removed the last one, and that must stick.
    DatabaseManager::PostSave also;
    also.unsent = true;
    also.clearCategories = currentPost->getCategories().isEmpty();
    also.clearTags = currentPost->getTags().isEmpty();
    if (!store->savePost(siteShown(), *currentPost, also)) {
        QMessageBox::warning(window, tr("保存失败"), tr("无法保存文章。请稍后再试。"));
        return false;
    }

    isSaved = true;
    savedState = editor.state();
    recovery->discard();
    lists.reloadPosts();
    QMessageBox::information(window, tr("保存成功"), tr("文章已成功保存。"));
    return true;
}

bool PostEditorPane::publish()
{
    if (!save())
        return false;

    *currentPost = PostFate::publishedByUser(*currentPost);
    if (!DatabaseManager::instance()->savePost(siteShown(), *currentPost)) {
        QMessageBox::warning(window, tr("发布失败"), tr("无法发布文章。请稍后再试。"));
        return false;
    }
    // A box still ticked would make the next save and sync a draft again.
    form.isDraftCheckBox->setChecked(false);
    savedState = editor.state();
    lists.reloadPosts();
    return true;
}

// Only edits the user made since the post was loaded, saved, begun or the editor cleared ask;
// what the window filled in itself does not.
bool PostEditorPane::offerToSaveChanges()
{
    if (!editor.changedSince(savedState, currentPost && isSaved))
        return true;

    const QMessageBox::StandardButton answer
        = QMessageBox::question(window, tr("保存更改"), tr("您有未保存的更改。是否保存？"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton);
    switch (answer) {
    case QMessageBox::Yes:
        return save();
    case QMessageBox::No:
        recovery->discard();
        return true;
    default:
        return false;
    }
}

std::optional<Post> PostEditorPane::unsavedWork() const
{
    if (!editor.changedSince(savedState, currentPost && isSaved))
        return std::nullopt;
    Post post = currentPost ? *currentPost : Post();
    editor.writeTo(post);
    return post;
}

void PostEditorPane::restore(const Post &copy)
{
    // The stored post, when there is one, is what the recovered text has not been saved over.
    const Post stored
        = copy.getId() != -1 ? DatabaseManager::instance()->getPostById(copy.getId()) : Post();
    if (stored.getId() != -1) {
        load(stored);
    } else {
        clear();
        currentPost = std::make_unique<Post>(copy);
        currentPost->setId(-1);
        ++postSerial;
        isSaved = false;
    }
    // The copy keeps the text and its format; the post's settings on the site are the stored
    // post's, so that saving the recovered text does not clear them.
    Post shown = copy;
    if (stored.getId() != -1) {
        const ContentFormat format = copy.getContentFormat();
        OutgoingContent::takeStoredState(shown, stored);
        shown.setContentFormat(format);
        // A page stays a page; where it goes is the copy's, unless the copy is older than
        // pages and cannot say.
        shown.setType(stored.getType());
        if (!copy.isPage()) {
            shown.setParentId(stored.getParentId());
            shown.setMenuOrder(stored.getMenuOrder());
        }
    }
    editor.show(shown);
}

void PostEditorPane::applyUploadedImage(const QString &url, int mediaId)
{
    FeaturedImageField::show(form.featuredImageUrlEdit, url);
    if (currentPost) {
        currentPost->setFeaturedImageUrl(url);
        currentPost->setFeaturedMediaId(mediaId);
        DatabaseManager *store = DatabaseManager::instance();
        DatabaseManager::PostSave also;
        also.unsent = true;
        if (store->savePost(siteShown(), *currentPost, also)) {
            qCDebug(lcUi).nospace() << "已更新文章的特色图片URL: " << url;
            // The stored post holds this URL now; it is no unsaved change.
            savedState.featuredImageUrl = url;
        } else {
            qCWarning(lcUi) << "保存特色图片URL失败";
        }
    } else {
        qCWarning(lcUi) << "警告: 当前没有正在编辑的文章，特色图片URL将不会被保存";
    }
}

void PostEditorPane::showPostSettings()
{
    if (!currentPost || editor.state().postSettings != savedState.postSettings)
        return;
    offerParents(*currentPost);
    editor.showSettings(*currentPost);
    savedState.postSettings = editor.state().postSettings;
}

void PostEditorPane::showPostTerms()
{
    if (!currentPost)
        return;
    form.categoriesList->clear();
    form.categoriesList->addItems(currentPost->getCategories());
    form.tagsList->clear();
    form.tagsList->addItems(currentPost->getTags());
}

void PostEditorPane::takeDisplayName(const QString &before, const QString &now)
{
    if (holdsStoredPost() || form.authorEdit->text() != before)
        return;
    form.authorEdit->setText(now);
    if (currentPost)
        currentPost->setAuthor(now);
}

void PostEditorPane::addCategory()
{
    if (editor.addTypedCategory(currentPost.get()))
        save();
}

void PostEditorPane::removeCategory()
{
    editor.removeSelectedCategory(currentPost.get());
}

void PostEditorPane::addTag()
{
    if (editor.addTypedTag(currentPost.get()))
        save();
}

void PostEditorPane::removeTag()
{
    editor.removeSelectedTag(currentPost.get());
}
