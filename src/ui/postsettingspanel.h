#pragma once

#include "model/post.h"

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QSpinBox;
class QToolButton;

// The post's settings on the site, in a group under the featured image that opens and closes
// with its heading: slug, sticky, password, comments and post format. Each control has a "not
// set" state (empty slug and password, "站点默认" in the two boxes, sticky unchecked and never
// touched), and only a set one goes to the site. A page has no sticky or format: it shows its
// parent page and its order instead, under the heading 页面设置.
class PostSettingsPanel final : public QWidget
{
    Q_OBJECT

public:
    // A page the site knows, that the page shown may go under.
    struct ParentChoice
    {
        int remoteId = 0;
        QString title;
    };

    explicit PostSettingsPanel(QWidget *parent = nullptr);

    // The pages offered as the parent of the next page shown (besides none).
    void setParentChoices(const QList<ParentChoice> &choices);
    // Shows the post's settings; sticky is offered only where the site allows it (or the post is
    // sticky already, so that it can be taken back).
    void show(const Post &post);
    void clear();
    // Copies the settings into post: an untouched control leaves post's value as it was.
    void writeTo(Post &post) const;
    // What the panel shows, for telling whether the user changed anything.
    QString state() const;

    // Follows the title: while the slug is empty or still the suggestion made for the title
    // before, it becomes the suggestion for this one.
    void followTitle(const QString &title);

    bool isExpanded() const;
    void setExpanded(bool expanded);

private:
    QToolButton *toggle;
    QWidget *body;
    QLineEdit *slugEdit;
    QCheckBox *stickyBox;
    QLineEdit *passwordEdit;
    QComboBox *commentsCombo;
    QComboBox *formatCombo;
    QComboBox *parentCombo;
    QSpinBox *orderSpin;
    QFormLayout *form;
    QList<ParentChoice> parentChoices;
    bool pageShown = false;
    QString suggestedSlug;
    // Whether the post had a password or a sticky value before the editor showed it: clearing
    // the field then says "none" to the site, rather than nothing.
    bool hadPassword = false;
    bool hadSticky = false;
};
