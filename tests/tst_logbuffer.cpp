/*
 * Tests LogBuffer by pointing stderr at a temporary file and comparing the bytes that land there
 * with what Qt's default handler writes, or with exact expected text. Each test installs the
 * buffer, logs through the quillmate.test category, and checks what has reached the file before
 * and after LogBuffer::flush, flushWhenIdle or stop. cleanup stops the buffer and brings back Qt's
 * default handler and pattern, so no test leaks into the next. End-of-process behaviour is checked
 * by running this same executable again as a child with LOGBUFFER_CHILD set, which main sends to
 * runChild instead of the test runner.
 */
#include "app/logbuffer.h"

#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The expected strings below start with this category name and ': ', which the default pattern's
// %{if-category} branch produces.
Q_LOGGING_CATEGORY(lcTest, "quillmate.test")

const QString qtsDefaultPattern = QStringLiteral("%{if-category}%{category}: %{endif}%{message}");

// Points this process's stderr at a file while it lives, so a test reads exactly the bytes a
// user's terminal would get.
class StderrToFile
{
public:
    StderrToFile()
    {
        file.open();
        // Flushes stdio first, so bytes already buffered for the real stderr do not end up in the
        // file. The original descriptor is then kept in saved before descriptor 2 is pointed at
        // the temporary file.
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        dup2(file.handle(), STDERR_FILENO);
    }
    ~StderrToFile() { restore(); }

    void restore()
    {
        // Makes restore safe to call twice. The destructor calls it again after an explicit
        // restore, but saved is -1 by then, so the original descriptor is not duplicated or closed
        // a second time.
        if (saved < 0)
            return;
        // Pushes out anything stdio still holds for the file before descriptor 2 goes back to the
        // terminal.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        saved = -1;
    }

    QByteArray written()
    {
        std::fflush(stderr);
        // Reads through a second handle opened by file name, so the read does not move the write
        // offset that descriptor 2 shares with file. Each call returns everything written so far,
        // not only what is new.
        QFile reader(file.fileName());
        reader.open(QIODevice::ReadOnly);
        return reader.readAll();
    }

private:
    QTemporaryFile file;
    // The original stderr descriptor while the redirect is active, -1 once restored.
    int saved = -1;
};

// Builds count lines of prefix plus index; for example, numberedLines("busy ", 2) gives "busy
// 0\nbusy 1\n".
QByteArray numberedLines(const char *prefix, int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += QByteArray(prefix) + QByteArray::number(i) + '\n';
    return lines;
}

// What the child process does, chosen by the test that starts it.
int runChild(const QByteArray &scenario)
{
    // Installed before any logging, so every line of the scenario goes through the buffer and the
    // parent sees how the buffer behaves at the end of the process.
    LogBuffer::install();
    if (scenario == "exit") {
        // Returns from main() with every line still waiting: nothing may be lost.
        for (int i = 0; i < 500; ++i)
            qCDebug(lcTest).noquote() << "line" << i;
        // The parent expects all 500 lines on stderr and exit code 0.
        return 0;
    }
    if (scenario == "crash") {
        for (int i = 0; i < 5; ++i)
            qCDebug(lcTest).noquote() << "line" << i;
        // The parent expects the five lines followed by a crash whose exit code is SIGSEGV.
        raise(SIGSEGV);
    }
    if (scenario == "fatal") {
        for (int i = 0; i < 5; ++i)
            qCDebug(lcTest).noquote() << "line" << i;
        // The parent expects the five lines, then 'going down' with no category prefix, and a
        // crash with SIGABRT.
        qFatal("going down");
    }
    // An unknown scenario exits with 2, which fails the parent's exit-code check.
    return 2;
}

} // namespace

class TestLogBuffer : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void lines_lookAsQtsOwnHandlerWritesThem_data();
    void lines_lookAsQtsOwnHandlerWritesThem();
    void debugLines_waitForFlush_inOrder();
    void warningOrWorse_writesItselfAndEverythingBefore_data();
    void warningOrWorse_writesItselfAndEverythingBefore();
    void idleEventLoop_writesTheBatch();
    void largeBatch_goesOutWhileBusy_inOrder();
    void linesFromSeveralThreads_allArriveInEachThreadsOrder();
    void stop_writesTheBatchAndPassesLaterLinesStraightThrough();
    void endOfProcess_writesEveryWaitingLine_data();
    void endOfProcess_writesEveryWaitingLine();
};

void TestLogBuffer::cleanup()
{
    // Runs after every test function. Stopping first means nothing buffered by this test can be
    // written after its redirect is gone; nullptr then restores Qt's default handler.
    LogBuffer::stop();
    qInstallMessageHandler(nullptr);
    qSetMessagePattern(qtsDefaultPattern);
}

void TestLogBuffer::lines_lookAsQtsOwnHandlerWritesThem_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("message");

    const QString defaultPattern = qtsDefaultPattern;
    const QString typed = QStringLiteral("%{type}|%{category}|%{message}");
    QTest::newRow("plain text") << defaultPattern << QStringLiteral("数据库初始化成功");
    QTest::newRow("quoted, with full-width punctuation")
        << defaultPattern << QStringLiteral("保存文章到数据库: ID= 3 标题= \"你好，世界\"");
    QTest::newRow("empty message") << defaultPattern << QString();
    QTest::newRow("line break inside") << defaultPattern << QStringLiteral("first\nsecond");
    QTest::newRow("NUL inside") << defaultPattern
                                << QStringLiteral("before") + QChar(0) + QStringLiteral("after");
    QTest::newRow("pattern with type and category") << typed << QStringLiteral("加载草稿： 0 篇");
    QTest::newRow("pattern with a condition")
        << QStringLiteral("%{if-debug}D %{endif}%{if-warning}W %{endif}%{message}")
        << QStringLiteral("x");
}

void TestLogBuffer::lines_lookAsQtsOwnHandlerWritesThem()
{
    QFETCH(QString, pattern);
    QFETCH(QString, message);
    qSetMessagePattern(pattern);

    const auto logAll = [&] {
        qCDebug(lcTest).noquote() << message;
        qCDebug(lcTest) << message << 42;
        qCWarning(lcTest).noquote() << message;
        qDebug("%s", "no category");
    };

    StderrToFile qtsOwn;
    // nullptr selects Qt's default handler, which produces the reference output.
    qInstallMessageHandler(nullptr);
    logAll();
    const QByteArray expected = qtsOwn.written();
    // Restored before the second redirect, so batched saves the real stderr rather than qtsOwn's
    // file.
    qtsOwn.restore();

    StderrToFile batched;
    LogBuffer::install();
    logAll();
    // The flush is needed because debug lines wait in the buffer; the result must match Qt's own
    // output byte for byte, NULs and line breaks included.
    LogBuffer::flush();
    QCOMPARE(batched.written(), expected);
}

void TestLogBuffer::debugLines_waitForFlush_inOrder()
{
    StderrToFile output;
    LogBuffer::install();
    qCDebug(lcTest).noquote() << "one";
    qCDebug(lcTest).noquote() << "two";
    qCInfo(lcTest).noquote() << "three";
    // Debug and info lines must not reach stderr before a flush.
    QCOMPARE(output.written(), QByteArray());

    LogBuffer::flush();
    QCOMPARE(output.written(), "quillmate.test: one\nquillmate.test: two\nquillmate.test: three\n");
}

void TestLogBuffer::warningOrWorse_writesItselfAndEverythingBefore_data()
{
    QTest::addColumn<bool>("critical");
    QTest::newRow("warning") << false;
    QTest::newRow("critical") << true;
}

void TestLogBuffer::warningOrWorse_writesItselfAndEverythingBefore()
{
    QFETCH(bool, critical);
    StderrToFile output;
    LogBuffer::install();
    qCDebug(lcTest).noquote() << "before";
    if (critical)
        qCCritical(lcTest).noquote() << "trouble";
    else
        qCWarning(lcTest).noquote() << "trouble";
    qCDebug(lcTest).noquote() << "after";

    // No flush: the warning itself took everything before it out, and nothing after it.
    QCOMPARE(output.written(), "quillmate.test: before\nquillmate.test: trouble\n");
    // Writes the trailing 'after' line while this test's redirect is still active.
    LogBuffer::flush();
}

void TestLogBuffer::idleEventLoop_writesTheBatch()
{
    StderrToFile output;
    LogBuffer::install();
    // With idle flushing requested, the line must appear without an explicit flush once the event
    // loop has nothing else to do.
    LogBuffer::flushWhenIdle();
    qCDebug(lcTest).noquote() << "waiting";

    QByteArray seenWhileIdle;
    QEventLoop loop;
    // A timer that has to wait means the loop ran out of work first.
    QTimer::singleShot(50, &loop, [&] {
        seenWhileIdle = output.written();
        loop.quit();
    });
    loop.exec();
    QCOMPARE(seenWhileIdle, "quillmate.test: waiting\n");
}

void TestLogBuffer::largeBatch_goesOutWhileBusy_inOrder()
{
    StderrToFile output;
    qSetMessagePattern(QStringLiteral("%{message}"));
    LogBuffer::install();
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        qCDebug(lcTest).nospace().noquote() << "busy " << i;

    const QByteArray all = numberedLines("busy ", count);
    // Taken right after 20000 debug lines with no flush, so it holds only what the buffer wrote on
    // its own while the loop ran.
    const QByteArray early = output.written();
    // Whole lines only, from the start, in order.
    QVERIFY2(!early.isEmpty(), "nothing written while busy");
    QVERIFY(early.size() < all.size());
    QVERIFY(early.endsWith('\n'));
    QCOMPARE(early, all.left(early.size()));

    LogBuffer::flush();
    QCOMPARE(output.written(), all);
}

void TestLogBuffer::linesFromSeveralThreads_allArriveInEachThreadsOrder()
{
    StderrToFile output;
    qSetMessagePattern(QStringLiteral("%{message}"));
    LogBuffer::install();

    const int threads = 4;
    const int perThread = 2000;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers.append(QThread::create([t] {
            // Four threads log 2000 lines each at the same time, so lines of different threads may
            // interleave in the output.
            for (int i = 0; i < perThread; ++i)
                qCDebug(lcTest).nospace().noquote() << t << ' ' << i;
        }));
        workers.last()->start();
    }
    for (QThread *worker : std::as_const(workers)) {
        QVERIFY(worker->wait(30000));
        delete worker;
    }
    LogBuffer::flush();

    const QList<QByteArray> lines = output.written().split('\n');
    QCOMPARE(lines.size(), threads * perThread + 1); // and the empty piece after the last break
    // next[t] is the index the next line from thread t must carry; any gap or reordering within
    // one thread fails the comparison.
    QList<int> next(threads, 0);
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QList<QByteArray> parts = lines.at(i).split(' ');
        QCOMPARE(parts.size(), 2);
        const int thread = parts.at(0).toInt();
        QCOMPARE(parts.at(1).toInt(), next[thread]);
        ++next[thread];
    }
    // Every thread must end at perThread, so none of its lines went missing.
    QCOMPARE(next, QList<int>(threads, perThread));
}

void TestLogBuffer::stop_writesTheBatchAndPassesLaterLinesStraightThrough()
{
    StderrToFile output;
    LogBuffer::install();
    qCDebug(lcTest).noquote() << "batched";
    // stop must write the waiting batch at once; later lines must then reach stderr without any
    // flush.
    LogBuffer::stop();
    QCOMPARE(output.written(), "quillmate.test: batched\n");
    qCDebug(lcTest).noquote() << "direct";
    QCOMPARE(output.written(), "quillmate.test: batched\nquillmate.test: direct\n");
}

void TestLogBuffer::endOfProcess_writesEveryWaitingLine_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<int>("exitCode"); // the signal, for a crash
    QTest::addColumn<QByteArray>("written");

    // The exit row expects 500 lines; the fatal and crash rows expect only the five lines logged
    // before the process goes down.
    QTest::newRow("exit") << "exit" << false << 0 << numberedLines("quillmate.test: line ", 500);
    QTest::newRow("fatal, with everything before it")
        << "fatal" << true << int(SIGABRT)
        << numberedLines("quillmate.test: line ", 5) + "going down\n";
    // Still a crash, as it would have been without the handler.
    QTest::newRow("crash") << "crash" << true << int(SIGSEGV)
                           << numberedLines("quillmate.test: line ", 5);
}

void TestLogBuffer::endOfProcess_writesEveryWaitingLine()
{
    QFETCH(QString, scenario);
    QFETCH(bool, crashed);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, written);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LOGBUFFER_CHILD"), scenario);
    // Clearing these keeps the parent's environment from changing the child's format or hiding its
    // debug lines.
    environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), crashed ? QProcess::CrashExit : QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exitCode);
    // Read after the child has finished, so stderr must hold exactly the expected bytes and
    // nothing more.
    QCOMPARE(child.readAllStandardError(), written);
}

int main(int argc, char *argv[])
{
    const QByteArray scenario = qgetenv("LOGBUFFER_CHILD");
    // A non-empty LOGBUFFER_CHILD makes this process the child for
    // endOfProcess_writesEveryWaitingLine. It then creates no QCoreApplication and runs no tests.
    if (!scenario.isEmpty())
        return runChild(scenario);
    QCoreApplication app(argc, argv);
    TestLogBuffer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logbuffer.moc"
