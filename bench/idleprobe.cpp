// Linked into both start-up programs of case 4. When the first top-level window has been
// exposed (mapped and painted), it waits for the event loop to run out of work, then prints
// the moment as CLOCK_MONOTONIC nanoseconds and the peak resident memory so far in kB on
// stdout, and ends the event loop, so main() returns as it would when the user quits.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

// The high-water mark of this program's resident memory. Read here rather than from the
// parent's wait4(): a child started with vfork semantics inherits the parent's mark.
long peakResidentKb()
{
    long kb = 0;
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
                break;
        std::fclose(status);
    }
    return kb;
}

class IdleProbe final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!armed && event->type() == QEvent::Expose) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isTopLevel()) {
                armed = true;
                // Connected after the expose: the paint it triggers happens before the loop
                // next looks for work.
                connect(QAbstractEventDispatcher::instance(),
                    &QAbstractEventDispatcher::aboutToBlock, this, &IdleProbe::idle);
            }
        }
        return false;
    }

private:
    void idle()
    {
        if (reported)
            return;
        reported = true;
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("%lld %ld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
            peakResidentKb());
        std::fflush(stdout);
        QCoreApplication::quit();
    }

    bool armed = false;
    bool reported = false;
};

void installIdleProbe()
{
    QCoreApplication::instance()->installEventFilter(new IdleProbe(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installIdleProbe)
