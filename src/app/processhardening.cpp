#include "app/processhardening.h"

#include <QLoggingCategory>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(lcHardening, "quillmate.app.hardening")

bool ProcessHardening::forbidCoreDumps()
{
    bool ok = true;
    // Both limits at zero: a soft limit alone could be raised again by the process itself.
    const rlimit none { 0, 0 };
    if (setrlimit(RLIMIT_CORE, &none) != 0) {
        qCWarning(lcHardening) << "无法关闭核心转储:" << std::strerror(errno);
        ok = false;
    }
    // Not dumpable also covers systemd-coredump and other pipe handlers in core_pattern,
    // which ignore RLIMIT_CORE, and keeps ptrace and /proc/<pid>/mem to root.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        qCWarning(lcHardening) << "无法将进程设为不可转储:" << std::strerror(errno);
        ok = false;
    }
    return ok;
}
