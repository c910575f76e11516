#include "storeddate.h"

namespace {

// The digits of text[from, from + count), or -1 when one of them is not a digit.
int digitsAt(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

QVariant dateToColumn(const QDateTime &date)
{
    if (!date.isValid())
        return QVariant(QMetaType::fromType<QString>());
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime dateFromColumn(const QVariant &value)
{
    // The store's own form is read here directly, giving what QDateTime::fromString() gives, at
    // a fraction of its cost per listed post. Anything else (an offset, 24:00, an impossible
    // date) goes the long way.
    const QString text = value.toString();
    const bool utc = text.size() == 24 && text.at(23) == u'Z';
    if ((utc || text.size() == 23) && text.at(4) == u'-' && text.at(7) == u'-'
        && text.at(10) == u'T' && text.at(13) == u':' && text.at(16) == u':'
        && text.at(19) == u'.') {
        const QDate date(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
        const QTime time(digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2),
            digitsAt(text, 20, 3));
        if (date.isValid() && time.isValid())
            return utc ? QDateTime(date, time, Qt::UTC).toLocalTime() : QDateTime(date, time);
    }
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    return date.timeSpec() == Qt::LocalTime ? date : date.toLocalTime();
}
