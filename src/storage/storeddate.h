#pragma once

#include <QDateTime>
#include <QVariant>

// A post's publish date is stored as the instant it names, in UTC ("yyyy-MM-ddTHH:mm:ss.zzzZ"),
// and read back in this machine's zone, whatever zone it was written in: moving to another zone
// shows the same instant at another wall-clock time, and the site is sent the same date_gmt.
// Text of that form also sorts in time order.

// The column's text for a date; a null value for an invalid date.
QVariant dateToColumn(const QDateTime &date);
// The date of a stored text, in local time. Text without a zone (files of earlier versions,
// which stored the local wall-clock time) is read as local time.
QDateTime dateFromColumn(const QVariant &value);
