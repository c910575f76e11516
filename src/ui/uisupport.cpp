#include "uisupport.h"

#include "settings/apisettings.h"

#include <QSettings>

Q_LOGGING_CATEGORY(lcUi, "quillmate.ui")

namespace UiSupport {

// The store is named explicitly, as the API settings do, so that both always read the same
// file.
QString userName()
{
    return QSettings(QStringLiteral("Larkspire"), QStringLiteral("Quillmate"))
        .value(QStringLiteral("user/name"))
        .toString();
}

bool isComplete(const ApiSettings &settings)
{
    return !settings.url.isEmpty() && !settings.username.isEmpty() && !settings.password.isEmpty();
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
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        trimmed.append(text);
    }
    return trimmed.join(QLatin1String("\n\n"));
}

} // namespace UiSupport
