/*
 * Builds a collapsible form of a post's site settings and moves values between the form and a
 * Post. show() fills every control from a post, records whether sticky and password were set,
 * drops any slug suggestion and chooses which rows show for a post or a page. writeTo() copies
 * back only the values that are set now or were set before. state() packs the controls into one
 * string for spotting changes, and followTitle() keeps an untouched slug in step with the title.
 * setParentChoices() has to come before show(), because show() rebuilds the parent box from the
 * stored choices.
 */
#include "ui/postsettingspanel.h"

#include "slug/slugsuggester.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The post formats in the order the site's editor lists them, with their names there.
struct FormatEntry
{
    PostFormat format;
    const char *label;
};

// The labels are marked under the PostSettingsPanel context, so tr(entry.label) in the constructor
// finds their translations. The order of this array is the order of the format box after its unset
// entry.
constexpr FormatEntry formatEntries[] = {
    { PostFormat::Standard, QT_TRANSLATE_NOOP("PostSettingsPanel", "标准") },
    { PostFormat::Aside, QT_TRANSLATE_NOOP("PostSettingsPanel", "日志") },
    { PostFormat::Chat, QT_TRANSLATE_NOOP("PostSettingsPanel", "聊天") },
    { PostFormat::Gallery, QT_TRANSLATE_NOOP("PostSettingsPanel", "相册") },
    { PostFormat::Link, QT_TRANSLATE_NOOP("PostSettingsPanel", "链接") },
    { PostFormat::Image, QT_TRANSLATE_NOOP("PostSettingsPanel", "图像") },
    { PostFormat::Quote, QT_TRANSLATE_NOOP("PostSettingsPanel", "引语") },
    { PostFormat::Status, QT_TRANSLATE_NOOP("PostSettingsPanel", "状态") },
    { PostFormat::Video, QT_TRANSLATE_NOOP("PostSettingsPanel", "视频") },
    { PostFormat::Audio, QT_TRANSLATE_NOOP("PostSettingsPanel", "音频") },
};

// Returns the same pointer, so a widget can be created and named inside a member initializer.
template <typename T> T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

} // namespace

// Members are set up in the order the class declares them, so body exists before the controls that
// take it as parent. Declaring a control before body would hand it an uninitialised pointer.
PostSettingsPanel::PostSettingsPanel(QWidget *parent)
    : QWidget(parent)
    , toggle(named(new QToolButton(this), "postSettingsToggle"))
    , body(named(new QWidget(this), "postSettingsBody"))
    , slugEdit(named(new QLineEdit(body), "slugEdit"))
    , stickyBox(named(new QCheckBox(tr("置顶文章"), body), "stickyCheckBox"))
    , passwordEdit(named(new QLineEdit(body), "postPasswordEdit"))
    , commentsCombo(named(new QComboBox(body), "commentStatusCombo"))
    , formatCombo(named(new QComboBox(body), "postFormatCombo"))
    , parentCombo(named(new QComboBox(body), "parentPageCombo"))
    , orderSpin(named(new QSpinBox(body), "menuOrderSpinBox"))
    , form(new QFormLayout(body))
{
    setObjectName(QStringLiteral("postSettingsPanel"));
    toggle->setText(tr("文章设置"));
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setArrowType(Qt::RightArrow);
    connect(toggle, &QToolButton::toggled, this, &PostSettingsPanel::setExpanded);

    slugEdit->setPlaceholderText(tr("留空则由站点根据标题生成"));
    passwordEdit->setPlaceholderText(tr("留空则不设密码"));
    // PasswordEchoOnEdit shows the characters while the field is being edited and masks them
    // otherwise.
    passwordEdit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    // Each item's data is the enum value as an int. show() finds items by this value with
    // findData(), and writeTo() reads it back with currentData().
    commentsCombo->addItem(tr("站点默认"), int(CommentStatus::Unset));
    commentsCombo->addItem(tr("允许评论"), int(CommentStatus::Open));
    commentsCombo->addItem(tr("关闭评论"), int(CommentStatus::Closed));
    formatCombo->addItem(tr("站点默认"), int(PostFormat::Unset));
    for (const FormatEntry &entry : formatEntries)
        formatCombo->addItem(tr(entry.label), int(entry.format));

    // WordPress keeps the order as a signed number; lower comes first.
    orderSpin->setRange(-999999, 999999);
    orderSpin->setToolTip(tr("数字小的页面排在前面"));

    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(tr("别名:"), slugEdit);
    form->addRow(QString(), stickyBox);
    form->addRow(tr("密码:"), passwordEdit);
    form->addRow(tr("评论:"), commentsCombo);
    form->addRow(tr("文章形式:"), formatCombo);
    form->addRow(tr("父页面:"), parentCombo);
    form->addRow(tr("排序:"), orderSpin);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(toggle);
    column->addWidget(body);
    // Starts closed and filled from an empty Post, so state() already has values before any post
    // is shown.
    setExpanded(false);
    clear();
}

bool PostSettingsPanel::isExpanded() const
{
    // isHidden() rather than isVisible(), so the answer holds even while the panel itself is not
    // on screen yet.
    return !body->isHidden();
}

void PostSettingsPanel::setExpanded(bool expanded)
{
    body->setVisible(expanded);
    toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    // The guard keeps setChecked() from raising toggled again when the button already matches,
    // which would call this method once more.
    if (toggle->isChecked() != expanded)
        toggle->setChecked(expanded);
}

void PostSettingsPanel::setParentChoices(const QList<ParentChoice> &choices)
{
    parentChoices = choices;
}

void PostSettingsPanel::show(const Post &post)
{
    pageShown = post.isPage();
    toggle->setText(pageShown ? tr("页面设置") : tr("文章设置"));
    suggestedSlug.clear();
    slugEdit->setText(post.getSlug());
    // Records presence, not value. writeTo() uses it to tell an unchecked box that was never set
    // apart from one the user cleared.
    hadSticky = post.getSticky().has_value();
    // A page never shows the box checked, even when its stored value is true.
    stickyBox->setChecked(post.getSticky().value_or(false) && !pageShown);
    form->setRowVisible(stickyBox,
        !pageShown && (post.getStickyAllowed() || stickyBox->isChecked()));
    form->setRowVisible(formatCombo, !pageShown);
    form->setRowVisible(parentCombo, pageShown);
    form->setRowVisible(orderSpin, pageShown);
    // The parent box is rebuilt on every show. The page itself is left out by its remote id, so it
    // cannot be chosen as its own parent.
    parentCombo->clear();
    parentCombo->addItem(tr("（无）"), 0);
    for (const ParentChoice &choice : std::as_const(parentChoices)) {
        if (choice.remoteId != post.getRemoteId())
            parentCombo->addItem(
                choice.title.isEmpty() ? tr("（无标题）") : choice.title, choice.remoteId);
    }
    // A parent the store does not know (not fetched yet) stays the page's parent.
    if (post.getParentId() > 0 && parentCombo->findData(post.getParentId()) < 0)
        parentCombo->addItem(tr("页面 #%1").arg(post.getParentId()), post.getParentId());
    // A parent id of 0 or below selects the none entry, whose data is 0.
    parentCombo->setCurrentIndex(parentCombo->findData(std::max(post.getParentId(), 0)));
    orderSpin->setValue(post.getMenuOrder());
    hadPassword = post.getPassword().has_value();
    passwordEdit->setText(post.getPassword().value_or(QString()));
    commentsCombo->setCurrentIndex(commentsCombo->findData(int(post.getCommentStatus())));
    formatCombo->setCurrentIndex(formatCombo->findData(int(post.getPostFormat())));
}

void PostSettingsPanel::clear()
{
    show(Post());
}

void PostSettingsPanel::writeTo(Post &post) const
{
    post.setSlug(slugEdit->text().trimmed());
    // Sticky is written only when the box is checked, when the shown post had a value, or when the
    // target already has one. For example, a post shown with no sticky value and left unchecked
    // stays unset; a post shown as sticky and then unchecked gets false.
    if (stickyBox->isChecked() || hadSticky || post.getSticky())
        post.setSticky(stickyBox->isChecked());
    const QString password = passwordEdit->text();
    if (!password.isEmpty() || hadPassword || post.getPassword())
        post.setPassword(password.isNull() ? QStringLiteral("") : password);
    post.setCommentStatus(CommentStatus(commentsCombo->currentData().toInt()));
    post.setPostFormat(PostFormat(formatCombo->currentData().toInt()));
    // Parent and order are written only for a page; a post keeps its own values.
    if (post.isPage()) {
        post.setParentId(parentCombo->currentData().toInt());
        post.setMenuOrder(orderSpin->value());
    }
}

QString PostSettingsPanel::state() const
{
    // The fields are joined with the 0x1f control character, which is unlikely to be typed, so
    // neighbouring fields cannot run together. Two states that differ mean the user changed
    // something.
    return QStringList { slugEdit->text().trimmed(),
        stickyBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"), passwordEdit->text(),
        commentsCombo->currentData().toString(), formatCombo->currentData().toString(),
        parentCombo->currentData().toString(), QString::number(orderSpin->value()) }
        .join(QChar(0x1f));
}

void PostSettingsPanel::followTitle(const QString &title)
{
    const QString current = slugEdit->text().trimmed();
    // A slug the user typed, one that differs from the last suggestion, is left alone. An empty
    // slug or the unchanged suggestion is replaced.
    if (!current.isEmpty() && current != suggestedSlug)
        return;
    // Only a title WordPress would turn into a percent-encoded address gets a suggestion; an
    // ASCII title makes a good slug on the site by itself.
    bool needsOne = false;
    for (const QChar c : title) {
        // One character above 0x7f is enough to make a suggestion.
        if (c.unicode() > 0x7f) {
            needsOne = true;
            break;
        }
    }
    // For an ASCII title the suggestion is empty. A slug that was only the previous suggestion is
    // therefore cleared.
    suggestedSlug = needsOne ? SlugSuggester::suggest(title) : QString();
    slugEdit->setText(suggestedSlug);
}
