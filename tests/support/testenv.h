#pragma once

// Tests of the window link Qt Widgets and run under QApplication; the tests of the core do not
// and run under QCoreApplication.
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#define QUILLMATE_TEST_APPLICATION QApplication
#else
#include <QCoreApplication>
#define QUILLMATE_TEST_APPLICATION QCoreApplication
#endif
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace TestEnv {

// Points HOME and the XDG directories at a fresh temporary directory for this process,
// so that no test ever reads or writes the real user's settings, data or keyring files.
// Called before the application object exists; the directory lives until the process ends.
void isolate();

// The temporary home made by isolate().
QString home();

// Why tests that write the keyring must not run here, or an empty text when they may: they
// only ever use the throwaway keyring that scripts/with-keyring puts on a private session bus,
// never the keyring of a real desktop session.
QString throwawayKeyringMissing();

// True when the program's settings file holds the text anywhere, as a value or as raw text:
// where a password must never be.
bool settingsFileMentions(const QString &text);

// Points XDG_DATA_HOME at a new empty folder for as long as it lives, so that a test gets a
// store of its own; the variable is set back when it goes.
class FreshDataHome
{
public:
    FreshDataHome();
    ~FreshDataHome();
    FreshDataHome(const FreshDataHome &) = delete;
    FreshDataHome &operator=(const FreshDataHome &) = delete;

    bool isValid() const;
    QString path() const;

private:
    std::unique_ptr<QTemporaryDir> dir;
    QByteArray original;
};

} // namespace TestEnv

// The first argument of every signal the spy caught, as text: the messages of error().
QStringList errorsOf(const QSignalSpy &spy);

// Skips the calling test function unless the throwaway keyring is there.
#define QUILLMATE_REQUIRE_THROWAWAY_KEYRING()                                                      \
    do {                                                                                           \
        const QString missing = TestEnv::throwawayKeyringMissing();                                \
        if (!missing.isEmpty())                                                                    \
            QSKIP(qPrintable(missing));                                                            \
    } while (false)

// QTEST_MAIN with the isolated environment and the offscreen platform.
#define QUILLMATE_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestEnv::isolate();                                                                        \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))                                       \
            qputenv("QT_LOGGING_RULES", "quillmate.*=true");                                       \
        QUILLMATE_TEST_APPLICATION app(argc, argv);                                                \
        QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);                                     \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
