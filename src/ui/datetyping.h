#pragma once

#include <QObject>

class QDateTimeEdit;
class QEvent;

// Lets a date field take a date typed over its whole text, as a user types it after selecting
// everything: "2025-03-08 21:05", or the digits alone. The field on its own refuses a digit
// typed over several sections, so such typing changed nothing or only part of the date; and
// once a full section moves it on to the next, a typed separator would skip one more.
class DateTyping final : public QObject
{
    Q_OBJECT

public:
    // Watches dateEdit's keys for as long as both live.
    explicit DateTyping(QDateTimeEdit *dateEdit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The index of the section that holds position in the field's text, or -1.
    int sectionIndexAt(int position) const;

    QDateTimeEdit *field;
};
