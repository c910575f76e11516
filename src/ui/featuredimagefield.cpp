#include "ui/featuredimagefield.h"

#include "storage/databasemanager.h"
#include "storage/postimages.h"
#include "ui/uisupport.h"

#include <QLineEdit>
#include <QVariant>

namespace {

// Kept on the field: the reference it stands for, and the name it shows for it.
const char *const referenceProperty = "quillmateImageReference";
const char *const shownNameProperty = "quillmateImageName";

} // namespace

void FeaturedImageField::show(QLineEdit *field, const QString &value)
{
    const QString hash = PostImages::hashOf(value);
    const QString name
        = hash.isEmpty() ? QString() : DatabaseManager::instance()->images()->fileName(hash);
    if (name.isEmpty()) {
        field->setProperty(referenceProperty, QVariant());
        field->setProperty(shownNameProperty, QVariant());
        field->setText(value);
        field->setToolTip(QString());
        return;
    }
    // Set before the text: whoever follows the text's changes reads the value through here.
    field->setProperty(referenceProperty, value);
    field->setProperty(shownNameProperty, name);
    field->setText(name);
    field->setToolTip(UiSupport::windowText("本机保存的图片，同步时上传到站点：%1").arg(name));
}

QString FeaturedImageField::value(const QLineEdit *field)
{
    const QString text = field->text();
    const QString reference = field->property(referenceProperty).toString();
    if (!reference.isEmpty() && !text.isEmpty()
        && text == field->property(shownNameProperty).toString())
        return reference;
    return text;
}
