#pragma once

#include <QString>

class QLineEdit;

// The featured image's field shows a picture of the store by the file name the user knows,
// while the post keeps the picture's local reference until the site has it. An address, typed
// or the site's, shows as it is; whatever the user types in the field is the new value.
namespace FeaturedImageField {

// Shows the value (a local reference or an address) in the field.
void show(QLineEdit *field, const QString &value);
// The value the field holds: the reference of the picture it names, or what it shows.
QString value(const QLineEdit *field);

} // namespace FeaturedImageField
