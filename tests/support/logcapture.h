#pragma once

#include <QStringList>
#include <QtGlobal>

// Records every message sent to Qt's message handler while it exists (and still passes
// it on), so tests can compare the program's log lines as a user would read them.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // Lines that start with the given text.
    QStringList linesStartingWith(const QString &prefix) const;
    bool contains(const QString &line) const;
    int count(const QString &line) const;
    void clear();
    // Warnings and worse, as "category: text".
    QStringList warnings() const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler previous = nullptr;
};
