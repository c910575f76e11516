/*
 * Small helpers shared by the main window's parts: translating in the window's context, the shown
 * site's display name, a plain-text message box, and joining a failed action's messages.
 */
#include "uisupport.h"

#include "settings/apisettings.h"
#include "storage/databasemanager.h"

#include <QCoreApplication>
#include <QSqlDatabase>

Q_LOGGING_CATEGORY(lcUi, "quillmate.ui")

namespace UiSupport {

QString windowText(const char *text)
{
    return QCoreApplication::translate("Quillmate", text);
}

QString userName()
{
    // A store that could not be opened has no sites; asking it would only add driver warnings.
    if (!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen())
        return QString();
    // The selected site is read from the settings on every call, so a switch shows at once.
    const std::optional<Site> site = DatabaseManager::instance()->site(ApiSettings::selectedSite());
    return site ? site->getDisplayName() : QString();
}

void showPlainBox(
    QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString joinMessages(const QStringList &messages)
{
    QStringList trimmed;
    for (const QString &message : messages) {
        QString text = message;
        // Trailing newlines are chopped so the blank line between messages never widens: "a\n" and
        // "b" give "a\n\nb".
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        trimmed.append(text);
    }
    return trimmed.join(QLatin1String("\n\n"));
}

} // namespace UiSupport
