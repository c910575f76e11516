#pragma once

#include <QDateTime>
#include <QVariant>

// A post's publish date as the store reads it back from its column: what
// QDateTime::fromString(text, Qt::ISODateWithMs) gives for the stored text.
QDateTime dateFromColumn(const QVariant &value);
