#include "app/processhardening.h"
#include "testenv.h"

#include <QtTest>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The settings are changed in a child process, so this test process keeps its own.
class TestProcessHardening : public QObject
{
    Q_OBJECT

private slots:
    void forbidCoreDumps_leavesNoCoreLimitAndNoDumpableProcess();
};

void TestProcessHardening::forbidCoreDumps_leavesNoCoreLimitAndNoDumpableProcess()
{
    // A raised soft limit first, so that a zero seen afterwards is the function's doing.
    rlimit limit {};
    QCOMPARE(getrlimit(RLIMIT_CORE, &limit), 0);
    QVERIFY(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1);

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_CORE, &limit);
        const bool reported = ProcessHardening::forbidCoreDumps();
        rlimit after {};
        getrlimit(RLIMIT_CORE, &after);
        // Each finding is one bit of the exit status.
        int status = 0;
        if (!reported)
            status |= 1;
        if (after.rlim_cur != 0)
            status |= 2;
        if (after.rlim_max != 0)
            status |= 4;
        if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            status |= 8;
        _exit(status);
    }

    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

QUILLMATE_TEST_MAIN(TestProcessHardening)
#include "tst_processhardening.moc"
