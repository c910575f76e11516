/*
 * Collects every Qt log message into one process-wide list while a LogCapture lives, so tests can
 * query what was logged. The constructor empties the list, installs the static handler and keeps
 * the earlier one, which is called as well only when QUILLMATE_TEST_VERBOSE is set. The destructor
 * puts the earlier handler back. The list and the forwarding pointer sit at namespace scope
 * because Qt's handler is a plain function with no object, so every query reads that one shared
 * list.
 */
#include "logcapture.h"

#include <QString>

namespace {
struct Captured
{
    QtMsgType type;
    QString category;
    QString text;
};
QList<Captured> captured;
LogCapture *active = nullptr;
QtMessageHandler passOn = nullptr;
} // namespace

LogCapture::LogCapture()
{
    captured.clear();
    active = this;
    previous = qInstallMessageHandler(&LogCapture::handler);
    passOn = previous;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    active = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A message logged without a category is stored with an empty category instead of a null
    // pointer.
    captured.append(
        { type, QString::fromLatin1(context.category ? context.category : ""), message });
    if (passOn && qEnvironmentVariableIsSet("QUILLMATE_TEST_VERBOSE"))
        passOn(type, context, message);
}

QStringList LogCapture::lines() const
{
    QStringList result;
    for (const Captured &entry : captured)
        result.append(entry.text);
    return result;
}

QStringList LogCapture::linesStartingWith(const QString &prefix) const
{
    QStringList result;
    for (const Captured &entry : captured) {
        if (entry.text.startsWith(prefix))
            result.append(entry.text);
    }
    return result;
}

bool LogCapture::contains(const QString &line) const
{
    return count(line) > 0;
}

int LogCapture::count(const QString &line) const
{
    int n = 0;
    for (const Captured &entry : captured)
        n += entry.text == line ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    captured.clear();
}

QStringList LogCapture::warnings() const
{
    QStringList result;
    for (const Captured &entry : captured) {
        // Warning, critical and fatal messages count here; only debug and info are left out.
        if (entry.type != QtDebugMsg && entry.type != QtInfoMsg)
            result.append(entry.category + QStringLiteral(": ") + entry.text);
    }
    return result;
}
