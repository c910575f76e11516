/*
 * Binds the main window's post form to Post objects: show() and clear() fill the widgets, state()
 * and writeTo() read them back, and the add and remove methods keep the category and tag lists and
 * the current post in step. attach() runs on the first show or clear, through showContentFormat(),
 * and sets up the content highlighter and the title-to-slug link once. state() is compared with a
 * state taken earlier to decide whether the user has changed anything. setPageLayout() records
 * whether a page is shown, and setupCategoryTagButtons() reads that flag when it decides whether
 * the add buttons are visible.
 */
#include "posteditor.h"

#include "model/post.h"
#include "ui/contenthighlighter.h"
#include "ui/featuredimagefield.h"
#include "ui/postsettingspanel.h"
#include "ui/quillmateclass.h"
#include "ui/uisupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

namespace {

// Returns the entries' texts in list order; an empty list gives an empty list.
QStringList entriesOf(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    return names;
}

bool hasEntry(const QListWidget *list, const QString &name)
{
    // Letter case counts: "News" and "news" are two names.
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text() == name)
            return true;
    }
    return false;
}

// Returns the text of the current item and removes that item from the list. With no current item
// it returns nullopt and the list is left as it was.
std::optional<QString> removeSelected(QListWidget *list)
{
    QListWidgetItem *item = list->currentItem();
    if (!item)
        return std::nullopt;
    // The text is copied first because deleting a QListWidgetItem also takes it out of its list.
    const QString name = item->text();
    delete item;
    return name;
}

} // namespace

const char *const PostEditor::contentFormatKey = "editor/contentFormat";

PostEditor::PostEditor(QWidget *ownerWindow, const Ui::QuillmateClass &form)
    : window(ownerWindow)
    , ui(form)
{ }

// The form is set up after this object is made, so the content box is coloured from the
// first time the editor shows or clears anything.
void PostEditor::attach()
{
    // The highlighter also marks that attach() has run, so repeated calls from showContentFormat()
    // do nothing.
    if (highlighter)
        return;
    highlighter = new ContentHighlighter(ui.contentEdit->document());
    // The combo box lives as long as the document and the highlighter.
    QObject::connect(ui.contentFormatCombo, &QComboBox::currentIndexChanged, ui.contentFormatCombo,
        [this] {
            // Any format other than Markdown is coloured as HTML.
            highlighter->setMode(contentFormat() == ContentFormat::Markdown
                    ? ContentHighlighter::Mode::Markdown
                    : ContentHighlighter::Mode::Html);
        });
    // Only what the user types moves the slug along: a post shown keeps its own.
    QObject::connect(ui.titleEdit, &QLineEdit::textEdited, ui.postSettingsPanel,
        &PostSettingsPanel::followTitle);
}

ContentFormat PostEditor::contentFormat() const
{
    // Each combo entry stores its format as an int in its item data; this casts that int back to
    // the enum.
    return ContentFormat(ui.contentFormatCombo->currentData().toInt());
}

ContentFormat PostEditor::defaultContentFormat()
{
    // A missing setting reads as an empty string, and contentFormatFromWord() decides the format
    // from it.
    return PostSettings::contentFormatFromWord(
        QSettings().value(QLatin1String(contentFormatKey)).toString());
}

void PostEditor::showContentFormat(ContentFormat format)
{
    attach();
    // The combo's currentIndexChanged connection, made in attach(), switches the highlighter. If
    // the index does not change, the highlighter keeps the mode it already has.
    ui.contentFormatCombo->setCurrentIndex(ui.contentFormatCombo->findData(int(format)));
}

PostEditor::State PostEditor::state() const
{
    State state;
    // If no title field is found, the title stays empty in the state.
    if (const auto *titleEdit = this->titleEdit())
        state.title = titleEdit->text().trimmed();
    state.content = ui.contentEdit->toPlainText();
    state.excerpt = ui.excerptEdit->text();
    // Stored dates carry milliseconds the editor never shows; only what it shows counts.
    state.publishDate
        = ui.publishDateEdit->dateTime().toString(ui.publishDateEdit->displayFormat());
    state.author = ui.authorEdit->text();
    state.featuredImageUrl = FeaturedImageField::value(ui.featuredImageUrlEdit);
    state.draft = ui.isDraftCheckBox->isChecked();
    state.categories = entriesOf(ui.categoriesList);
    state.tags = entriesOf(ui.tagsList);
    state.contentFormat = contentFormat();
    state.postSettings = ui.postSettingsPanel->state();
    return state;
}

bool PostEditor::changedSince(const State &base, bool holdsStoredPost) const
{
    State now = state();
    // Example: the base state was taken with author "A", and the settings' name is now "B". An
    // unstored editor showing "B" is treated as showing "A", so a name the program filled in is
    // not counted as the user's edit.
    if (!holdsStoredPost && now.author == UiSupport::userName())
        now.author = base.author;
    return now != base;
}

bool PostEditor::State::operator==(const State &other) const
{
    return title == other.title && content == other.content && excerpt == other.excerpt
        && publishDate == other.publishDate && author == other.author
        && featuredImageUrl == other.featuredImageUrl && draft == other.draft
        && categories == other.categories && tags == other.tags
        && contentFormat == other.contentFormat && postSettings == other.postSettings;
}

void PostEditor::show(const Post &post)
{
    if (auto *titleEdit = this->titleEdit()) {
        titleEdit->setText(post.getTitle());
        titleEdit->setEnabled(true);
    }

    // The format first: the text is coloured once, in its own format.
    showContentFormat(post.getContentFormat());
    // The post's settings panel is filled from the same post, so the slug comes from the post and
    // not from followTitle().
    ui.contentEdit->setPlainText(post.getContent());
    ui.excerptEdit->setText(post.getExcerpt());
    ui.postSettingsPanel->show(post);
    ui.publishDateEdit->setDateTime(post.getPublishDate());
    ui.authorEdit->setText(post.getAuthor());
    FeaturedImageField::show(ui.featuredImageUrlEdit, post.getFeaturedImageUrl());
    // Only the Draft status ticks the box; writeTo() turns an unticked box into Published.
    ui.isDraftCheckBox->setChecked(post.getStatus() == PostStatus::Draft);

    // The layout is set before the lists are refilled, so a page hides its term rows while they
    // are filled.
    setPageLayout(post.isPage());
    enableTermEditing();

    // The lists are cleared first, so entries from the previous post do not stay behind.
    ui.categoriesList->clear();
    ui.categoriesList->addItems(post.getCategories());
    ui.tagsList->clear();
    ui.tagsList->addItems(post.getTags());
}

void PostEditor::clear()
{
    if (auto *titleEdit = this->titleEdit()) {
        titleEdit->clear();
        titleEdit->setEnabled(true);
        titleEdit->setPlaceholderText(tr("请在此输入文章标题"));
    }

    ui.contentEdit->clear();
    // The format comes from the settings, not from the post shown before.
    showContentFormat(defaultContentFormat());
    ui.postSettingsPanel->clear();
    ui.excerptEdit->clear();
    ui.publishDateEdit->setDateTime(QDateTime::currentDateTime());
    // This is the author value that changedSince() forgives when no stored post is held.
    ui.authorEdit->setText(UiSupport::userName());

    ui.categoriesList->clear();
    ui.tagsList->clear();
    ui.featuredImageUrlEdit->clear();
    ui.isDraftCheckBox->setChecked(true);

    // These are the widgets that show() does not re-enable itself; any of them disabled earlier
    // becomes editable again here.
    const QList<QWidget *> editable { ui.contentEdit, ui.excerptEdit, ui.publishDateEdit,
        ui.authorEdit, ui.featuredImageUrlEdit, ui.removeCategoryButton, ui.removeTagButton,
        ui.categoryCombo, ui.tagEdit };
    for (QWidget *widget : editable)
        widget->setEnabled(true);

    // Calling setPageLayout() also shows the category and tag rows again and resets the add
    // buttons.
    setPageLayout(false);
}

void PostEditor::writeTo(Post &post) const
{
    // Categories and tags are not copied here; addTypedCategory(), addTypedTag() and the remove
    // methods change the post's lists while the user edits them.
    post.setTitle(titleEdit()->text().trimmed());
    post.setContent(ui.contentEdit->toPlainText());
    post.setExcerpt(ui.excerptEdit->text());
    post.setPublishDate(ui.publishDateEdit->dateTime());
    post.setAuthor(ui.authorEdit->text());
    post.setFeaturedImageUrl(FeaturedImageField::value(ui.featuredImageUrlEdit));
    // An unticked box always gives Published, whatever status the post had before.
    post.setStatus(ui.isDraftCheckBox->isChecked() ? PostStatus::Draft : PostStatus::Published);
    post.setContentFormat(contentFormat());
    ui.postSettingsPanel->writeTo(post);
}

QLineEdit *PostEditor::titleEdit() const
{
    // The field is looked up by object name under the window on every call, and the result is null
    // if no such field exists.
    return window->findChild<QLineEdit *>(QStringLiteral("titleEdit"));
}

QStringList PostEditor::categories() const
{
    return entriesOf(ui.categoriesList);
}

QStringList PostEditor::tags() const
{
    return entriesOf(ui.tagsList);
}

// Content, excerpt and term lists are left as they are; callers clear the editor first if needed.
void PostEditor::prepareNewPost()
{
    showContentFormat(defaultContentFormat());
    ui.isDraftCheckBox->setChecked(true);
    ui.publishDateEdit->setDateTime(QDateTime::currentDateTime());

    if (auto *titleEdit = this->titleEdit()) {
        titleEdit->setEnabled(true);
        titleEdit->setFocus();
        titleEdit->setPlaceholderText(tr("请在此输入文章标题"));
    }

    setupCategoryTagButtons();
}

void PostEditor::setupCategoryTagButtons()
{
    // Buttons and fields are looked up under editorContainer by object name. A pair is styled only
    // when both its widgets are found.
    auto *addCategoryButton
        = ui.editorContainer->findChild<QPushButton *>(QStringLiteral("addCategoryButton"));
    auto *categoryCombo
        = ui.editorContainer->findChild<QComboBox *>(QStringLiteral("categoryCombo"));
    if (addCategoryButton && categoryCombo) {
        // Visibility follows pageLayout, so the flag must be set before this runs; setPageLayout()
        // sets it first.
        addCategoryButton->setVisible(!pageLayout);
        addCategoryButton->setEnabled(true);
        addCategoryButton->setStyleSheet(QStringLiteral(
            "QPushButton { background-color: #4CAF50; color: white; font-weight: bold; }"));
        addCategoryButton->setText(tr("添加分类"));
        addCategoryButton->setMinimumWidth(80);
    }

    auto *addTagButton
        = ui.editorContainer->findChild<QPushButton *>(QStringLiteral("addTagButton"));
    auto *tagEdit = ui.editorContainer->findChild<QLineEdit *>(QStringLiteral("tagEdit"));
    if (addTagButton && tagEdit) {
        addTagButton->setVisible(!pageLayout);
        addTagButton->setEnabled(true);
        addTagButton->setStyleSheet(QStringLiteral(
            "QPushButton { background-color: #2196F3; color: white; font-weight: bold; }"));
        addTagButton->setText(tr("添加标签"));
        addTagButton->setMinimumWidth(80);
    }
}

void PostEditor::setPageLayout(bool page)
{
    // The flag is stored before setupCategoryTagButtons() runs, because that method reads it.
    pageLayout = page;
    const QList<QWidget *> termWidgets { ui.categoriesLabel, ui.categoryCombo,
        ui.addCategoryButton, ui.categoriesList, ui.removeCategoryButton, ui.tagsLabel,
        ui.tagEdit, ui.addTagButton, ui.tagsList, ui.removeTagButton };
    for (QWidget *widget : termWidgets)
        widget->setVisible(!page);
    setupCategoryTagButtons();
}

void PostEditor::showSettings(const Post &post)
{
    ui.postSettingsPanel->show(post);
}

void PostEditor::setParentChoices(const QList<PostSettingsPanel::ParentChoice> &choices)
{
    ui.postSettingsPanel->setParentChoices(choices);
}

void PostEditor::enableTermEditing()
{
    const QList<QWidget *> termWidgets { ui.removeCategoryButton, ui.removeTagButton,
        ui.categoryCombo, ui.tagEdit };
    for (QWidget *widget : termWidgets)
        widget->setEnabled(true);
}

bool PostEditor::addTypedCategory(Post *post)
{
    const std::optional<QString> name = addTypedName(
        ui.categoriesList, ui.categoryCombo->currentText(), tr("请先在分类框中输入分类名称"));
    if (!name)
        return false;
    // The box is cleared only after a successful add; with a duplicate or an empty name, the typed
    // text stays.
    ui.categoryCombo->setCurrentText(QString());
    // With no current post, the name goes into the list only.
    if (post) {
        post->addCategory(*name);
        qCDebug(lcUi) << "已添加分类：" << *name;
    }
    return true;
}

bool PostEditor::addTypedTag(Post *post)
{
    const std::optional<QString> name
        = addTypedName(ui.tagsList, ui.tagEdit->text(), tr("请先在标签框中输入标签名称"));
    if (!name)
        return false;
    ui.tagEdit->clear();
    if (post) {
        post->addTag(*name);
        qCDebug(lcUi) << "已添加标签：" << *name;
    }
    return true;
}

void PostEditor::removeSelectedCategory(Post *post)
{
    // A post's list changes only when an entry was actually selected and removed.
    const std::optional<QString> name = removeSelected(ui.categoriesList);
    if (name && post)
        post->removeCategory(*name);
}

void PostEditor::removeSelectedTag(Post *post)
{
    const std::optional<QString> name = removeSelected(ui.tagsList);
    if (name && post)
        post->removeTag(*name);
}

std::optional<QString> PostEditor::addTypedName(
    QListWidget *list, const QString &typed, const QString &missingText)
{
    // Example: "  News " becomes "News"; if "News" is already listed, nothing is added and nothing
    // is shown to the user.
    const QString name = typed.trimmed();
    if (name.isEmpty()) {
        // Only an empty name gets a message; a duplicate returns nullopt silently.
        QMessageBox::information(window, tr("提示"), missingText);
        return std::nullopt;
    }
    if (hasEntry(list, name))
        return std::nullopt;

    list->addItem(name);
    // The new item is always the last row, so the list scrolls to it.
    list->scrollToItem(list->item(list->count() - 1));
    return name;
}
