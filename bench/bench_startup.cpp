// Case 4: process start to the main window shown and idle, for the real main() with an empty
// store and with 10,000 stored posts, each iteration beside the minimal Qt Widgets program.
// Both run as fresh child processes on a private Xvfb screen (the offscreen platform when
// Xvfb is missing); the child prints the idle moment and its peak resident memory (VmHWM),
// the parent subtracts the moment it spawned the child.

#include "benchsupport.h"
#include "fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The process environment, passed unchanged to Xvfb and read as the base of each child's
// environment.
extern char **environ;

namespace {

using namespace Fixtures;

// Shared by startXvfb, stopXvfb and launch: the Xvfb process, 0 when none runs, and its display
// name, empty when children use the offscreen platform.
pid_t xvfbPid = 0;
QString display;

// Stops and reaps Xvfb; resetting the pid makes any later call do nothing.
void stopXvfb()
{
    if (xvfbPid > 0) {
        kill(xvfbPid, SIGTERM);
        waitpid(xvfbPid, nullptr, 0);
        xvfbPid = 0;
    }
}

// Starts a private Xvfb once; an empty display means the offscreen platform is used instead.
void startXvfb()
{
    // Tried at most once per process, so every benchmark case after the first reuses the same
    // display or the same fallback.
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return;
    // Display numbers start at 140 and skip any number that has a socket or a lock file: with
    // X140's lock present, the search moves on to 141.
    int number = 140;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
        || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    const std::string name = ":" + std::to_string(number);
    const std::string path = xvfb.toStdString();
    // One 1280x900 screen at 24-bit depth, reachable only through its local socket because TCP
    // listening is off.
    const char *argv[] = { path.c_str(), name.c_str(), "-screen", "0", "1280x900x24", "-nolisten",
        "tcp", nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Xvfb's stdout and stderr go to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&xvfbPid, path.c_str(), &actions, nullptr, const_cast<char **>(argv), environ)
        != 0)
        xvfbPid = 0;
    posix_spawn_file_actions_destroy(&actions);
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
    // Polls for the display's socket up to 100 times at 50 ms, five seconds in all. A server whose
    // socket never appears is stopped, and its display is not used.
    for (int i = 0; xvfbPid > 0 && i < 100 && !QFile::exists(socket); ++i)
        QThread::msleep(50);
    if (xvfbPid > 0 && QFile::exists(socket)) {
        display = QString::fromStdString(name);
        std::atexit(stopXvfb);
    } else {
        stopXvfb();
    }
}

struct Launch
{
    bool ok = false;
    double seconds = 0; // spawn to shown and idle
    double peakMb = 0;
};

// Runs one program with its own home and data directories until it reports idle and exits.
Launch launch(const QString &program, const QString &home, bool logging)
{
    Launch result;
    std::vector<std::string> variables;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        static const char *const replaced[] = { "HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=",
            "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "DISPLAY=", "QT_QPA_PLATFORM=",
            "QT_LOGGING_RULES=", "DBUS_SESSION_BUS_ADDRESS=" };
        // A variable is kept unless it starts with one of the replaced prefixes, or with TZ= while
        // BenchSupport::tzSetHere() is true; rfind at position 0 is a prefix test.
        bool keep = !(BenchSupport::tzSetHere() && text.rfind("TZ=", 0) == 0);
        for (const char *prefix : replaced)
            keep = keep && text.rfind(prefix, 0) != 0;
        if (keep)
            variables.push_back(text);
    }
    const std::string root = home.toStdString();
    // Each program gets the home that prepareHome made, so its settings, data and cache come only
    // from there.
    variables.push_back("HOME=" + root);
    variables.push_back("XDG_DATA_HOME=" + root + "/.local/share");
    variables.push_back("XDG_CONFIG_HOME=" + root + "/.config");
    variables.push_back("XDG_CACHE_HOME=" + root + "/.cache");
    variables.push_back("XDG_RUNTIME_DIR=" + root + "/runtime");
    if (display.isEmpty()) {
        variables.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
        variables.push_back("QT_QPA_PLATFORM=xcb");
        variables.push_back("DISPLAY=" + display.toStdString());
    }
    // With logging off, the program's debug categories under quillmate are disabled in the child.
    if (!logging)
        variables.push_back("QT_LOGGING_RULES=quillmate.*.debug=false");
    // envp points into the strings held by variables, which must stay alive until posix_spawn has
    // returned.
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return result;
    const std::string path = program.toStdString();
    const std::string log = root + "/stderr.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and its copy of the read end is closed;
    // stderr goes to stderr.log in the home.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char *argv[] = { const_cast<char *>(path.c_str()), nullptr };

    pid_t child = 0;
    // Taken just before the spawn, on the monotonicNs clock that the child's idle moment is
    // measured against.
    const std::int64_t started = monotonicNs();
    const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its own write end, so read() sees end of file once the child's stdout
    // closes.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return result;
    }

    std::string output;
    char buffer[64];
    ssize_t got;
    // Reads until end of file and retries a read that a signal interrupted.
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            output.append(buffer, std::size_t(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);

    long long idleAt = 0;
    long peakKb = 0;
    // The child's output is two numbers: the idle moment in nanoseconds and the peak in kB, so
    // 81920 kB gives a peakMb of 80. Output that does not parse leaves idleAt at 0, which fails
    // the check below.
    std::sscanf(output.c_str(), "%lld %ld", &idleAt, &peakKb);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && idleAt > started;
    result.seconds = (idleAt - started) / 1e9;
    result.peakMb = peakKb / 1024.0;
    return result;
}

QString prepareHome(const QString &name, int posts)
{
    const QString home = BenchSupport::scratchDir() + QLatin1Char('/') + name;
    for (const char *folder :
        { "/.local/share/Larkspire/Quillmate", "/.config", "/.cache", "/runtime" })
        QDir().mkpath(home + QLatin1String(folder));
    // The runtime directory is made owner-only (0700), the mode XDG expects of it.
    QFile::setPermissions(
        home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A negative count, used for the minimal program's home, writes no store file.
    if (posts >= 0)
        makeStoreFile(home + QStringLiteral("/.local/share/Larkspire/Quillmate/quillmate.db"),
            posts, posts > 0);
    return home;
}

void BM_StartUp(benchmark::State &state)
{
    const int posts = int(state.range(0));
    const bool logging = state.range(1);
    startXvfb();
    // Both programs are looked up beside the benchmark executable.
    const QString bin = QCoreApplication::applicationDirPath();
    const QString probe = bin + QStringLiteral("/quillmate_startup_probe");
    const QString minimal = bin + QStringLiteral("/quillmate_minimal_window");
    // The probe's home is named by post count, so each case starts from its own store.
    const QString home = prepareHome(QStringLiteral("startup-%1").arg(posts), posts);
    const QString floorHome = prepareHome(QStringLiteral("startup-minimal"), -1);

    // One untimed start of each, so that both find the libraries in the page cache.
    if (!launch(probe, home, logging).ok || !launch(minimal, floorHome, logging).ok) {
        state.SkipWithError("a start-up program did not report idle");
        return;
    }
    double subject = 0, floorTime = 0, peak = 0, floorPeak = 0;
    for (auto _ : state) {
        const Launch real = launch(probe, home, logging);
        const Launch bare = launch(minimal, floorHome, logging);
        if (!real.ok || !bare.ok) {
            state.SkipWithError("a start-up program did not report idle");
            break;
        }
        // Only the probe's start is reported as iteration time, and each peak keeps the largest
        // value seen across iterations.
        state.SetIterationTime(real.seconds);
        subject += real.seconds;
        floorTime += bare.seconds;
        peak = std::max(peak, real.peakMb);
        floorPeak = std::max(floorPeak, bare.peakMb);
    }
    BenchSupport::reportPair(state, subject, floorTime);
    state.counters["rss_mb"] = peak;
    state.counters["floor_rss_mb"] = floorPeak;
    // The ratio stays 0 when the minimal program reported no peak.
    state.counters["rss_ratio"] = floorPeak > 0 ? peak / floorPeak : 0;
    state.SetLabel(display.isEmpty() ? "offscreen" : "Xvfb");
}

} // namespace

BENCHMARK(BM_StartUp)
    ->ArgNames({ "posts", "log" })
    ->Args({ 0, 1 })
    ->Args({ 0, 0 })
    ->Args({ 10000, 1 })
    ->Args({ 10000, 0 })
    ->Args({ 100000, 1 })
    ->Args({ 100000, 0 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
