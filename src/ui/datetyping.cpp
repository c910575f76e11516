/*
 * Watches a QDateTimeEdit's key presses so that a date can be typed over a selection. A digit
 * typed over several sections first moves the field to the section where the selection starts, and
 * a separator the field has already passed is swallowed.
 */
#include "ui/datetyping.h"

#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>

DateTyping::DateTyping(QDateTimeEdit *dateEdit)
    : QObject(dateEdit)
    , field(dateEdit)
{
    field->installEventFilter(this);
}

int DateTyping::sectionIndexAt(int position) const
{
    const QString shown = field->text();
    int from = 0;
    // Each section's text is searched for after the end of the previous one; in "2025-03-08",
    // position 5 lies past the year, which ends at 4, and before the month's end at 7, so it gives
    // 1. A separator counts with the section after it.
    for (int i = 0; i < field->sectionCount(); ++i) {
        const QString part = field->sectionText(field->sectionAt(i));
        const int at = int(shown.indexOf(part, from));
        if (at < 0)
            return -1;
        from = at + int(part.size());
        if (position < from)
            return i;
    }
    return -1;
}

bool DateTyping::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != field || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const auto *edit = field->findChild<QLineEdit *>();
    // Only a single-character key typed over a selection is looked at; anything else goes to the
    // field unchanged.
    if (!edit || key->text().size() != 1 || !edit->hasSelectedText())
        return false;

    const QChar typed = key->text().at(0);
    const int start = edit->selectionStart();
    const QString selected = edit->selectedText();
    if (typed.isDigit()) {
        // Over more than one section: the digit goes into the first of them.
        if (selected.size() > field->sectionText(field->currentSection()).size()) {
            const int index = sectionIndexAt(start);
            if (index >= 0) {
                field->setCurrentSectionIndex(index);
                field->setSelectedSection(field->sectionAt(index));
            }
        }
        // The digit still goes to the field, now into the section just chosen.
        return false;
    }
    // A separator typed just after a full section had moved on by itself: already there.
    const bool wholeSection = selected == field->sectionText(field->currentSection());
    return wholeSection && start > 0 && field->text().at(start - 1) == typed;
}
