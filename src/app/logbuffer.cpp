#include "logbuffer.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>
#include <QMutex>
#include <QObject>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace {

// Enough for a few hundred typical lines; a batch this size goes out even while busy.
constexpr qsizetype flushThreshold = 32 * 1024;

// Both outlive every static destructor that might still log: the mutex needs no destructor
// and the batch is never freed.
QBasicMutex mutex;
bool batching = false;
bool exitHookInstalled = false;

QByteArray &pending()
{
    static auto *lines = new QByteArray;
    return *lines;
}

void write(const char *data, qsizetype size)
{
    std::fwrite(data, 1, size_t(size), stderr);
    std::fflush(stderr);
}

// Called with the mutex held.
void writeOut()
{
    QByteArray &lines = pending();
    if (lines.isEmpty())
        return;
    write(lines.constData(), lines.size());
    lines.resize(0); // keeps the capacity for the next batch
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString formatted = qFormatLogMessage(type, context, message);
    // Qt's handler prints nothing when the pattern yields nothing.
    if (formatted.isNull())
        return;
    QByteArray line = formatted.toLocal8Bit();
    // Qt's handler prints the line with "%s", which ends at the first NUL.
    line.truncate(qsizetype(std::strlen(line.constData())));
    line.append('\n');

    QMutexLocker locker(&mutex);
    if (!batching) {
        writeOut();
        write(line.constData(), line.size());
        return;
    }
    QByteArray &lines = pending();
    lines.append(line);
    // A warning or worse may be the last thing written before the program goes down.
    const bool urgent = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    if (urgent || lines.size() >= flushThreshold)
        writeOut();
}

void flushAtExit()
{
    LogBuffer::stop();
}

// The signals that end the program with a crash, and what was set up for them before.
constexpr int crashSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
struct sigaction previousActions[std::size(crashSignals)];

// Writes the batch before the program goes down, then lets the signal do what it did before.
// Only async-signal-safe calls: write(2) on the batch as it stands. A batch that is being
// changed at this very moment (the crash happened while it was held) is left alone.
void writeOutOnCrash(int signal)
{
    if (mutex.tryLock()) {
        const QByteArray &lines = pending();
        qsizetype written = 0;
        while (written < lines.size()) {
            const ssize_t chunk = ::write(
                STDERR_FILENO, lines.constData() + written, size_t(lines.size() - written));
            if (chunk <= 0)
                break;
            written += chunk;
        }
        mutex.unlock();
    }
    for (std::size_t i = 0; i < std::size(crashSignals); ++i) {
        if (crashSignals[i] == signal)
            sigaction(signal, &previousActions[i], nullptr);
    }
    // Delivered again once this handler returns, now to the previous action.
    raise(signal);
}

void installCrashHandlers()
{
    struct sigaction action = {};
    action.sa_handler = &writeOutOnCrash;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(crashSignals); ++i)
        sigaction(crashSignals[i], &action, &previousActions[i]);
}

} // namespace

namespace LogBuffer {

void install()
{
    {
        QMutexLocker locker(&mutex);
        batching = true;
        if (!exitHookInstalled) {
            exitHookInstalled = true;
            pending(); // created now: the crash handler must not allocate
            std::atexit(&flushAtExit);
            installCrashHandlers();
        }
    }
    qInstallMessageHandler(&handler);
}

void flushWhenIdle()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &flush,
        Qt::DirectConnection);
    // Messages written while the application object goes away come after the last idle.
    qAddPostRoutine(&flush);
}

void flush()
{
    QMutexLocker locker(&mutex);
    writeOut();
}

void stop()
{
    QMutexLocker locker(&mutex);
    writeOut();
    batching = false;
}

} // namespace LogBuffer
