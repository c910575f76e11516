#pragma once

#include <QLoggingCategory>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcUi)

// What the main window's parts share.
namespace UiSupport {

// A text of the main window's, translated in the window's context: the window's helpers that
// are objects of their own speak with its voice.
QString windowText(const char *text);

// The author name for new posts: the display name of the site shown, read afresh each time.
QString userName();

// Shows a box whose text carries what the site or the user sent, as plain text, so that
// markup in it is shown as written rather than rendered.
void showPlainBox(
    QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);

// The messages of one failed action as the text of its one box: a blank line between them.
QString joinMessages(const QStringList &messages);

} // namespace UiSupport
