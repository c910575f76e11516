// quillmate_bench: the four cases of Quillmate's performance, each beside its floor.
//
// Every case times its subject and its floor in the same iterations and reports the floor and
// the ratio as counters; run it with --benchmark_repetitions=N
// --benchmark_report_aggregates_only=true for medians. The program's debug output goes to
// stderr as it does for a user; this program sends its own stderr to a file in the scratch
// directory so that the table stays readable.

#include "benchsupport.h"

#include "api/wordpressapi.h"
#include "app/logbuffer.h"
#include "storage/databasemanager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

QString theScratchDir;
bool timeZoneSetHere = false;

// Keeps the median (or, without repetitions, the only) row of every benchmark and prints the
// summary table with the targets after the usual output.
class SummaryReporter final : public benchmark::ConsoleReporter
{
public:
    SummaryReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    { }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            if (run.aggregate_name == "median"
                || (run.aggregate_name.empty() && !medians.count(name)))
                rows[name] = run;
            if (run.aggregate_name == "median")
                medians[name] = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nSummary (medians): case | subject ms | floor ms | ratio | target\n");
        for (const auto &[name, run] : rows) {
            const double ratio = counter(run, "ratio");
            std::string target;
            double limit = 0;
            // Every part of a target must hold for it to count as met.
            bool otherPartsMet = true;
            if (name.rfind("BM_StorePage", 0) == 0) {
                limit = 4;
                otherPartsMet = counter(run, "stall_ms") <= 100;
                target = "<= 4x; stall " + format(counter(run, "stall_ms"))
                    + " ms (<= 100 ms); vs a write-ahead floor of "
                    + format(counter(run, "wal_floor_ms"))
                    + " ms: " + format(counter(run, "wal_ratio")) + "x";
            } else if (name.rfind("BM_ReloadLists/posts:10000", 0) == 0) {
                limit = 10;
                const std::string small = "BM_ReloadLists/posts:1000/"
                    + name.substr(std::string("BM_ReloadLists/posts:10000/").size());
                const auto other = rows.find(small);
                target = "<= 10x";
                if (other != rows.end()) {
                    const double growth
                        = counter(run, "us_per_post") / counter(other->second, "us_per_post");
                    target += "; per post " + format(growth) + "x the 1,000 case (<= 1.2x)";
                    otherPartsMet = growth <= 1.2;
                }
            } else if (name.rfind("BM_MapReply", 0) == 0) {
                limit = 3;
                target = "<= 3x";
            } else if (name.rfind("BM_StartUp", 0) == 0) {
                const bool empty = name.rfind("BM_StartUp/posts:0/", 0) == 0;
                target = "peak RSS " + format(counter(run, "rss_mb")) + " MB vs "
                    + format(counter(run, "floor_rss_mb"))
                    + " MB = " + format(counter(run, "rss_ratio")) + "x";
                if (empty) {
                    // The empty store against the minimal window, in time and memory.
                    limit = 1.5;
                    target = "<= 1.5x; " + target + " (<= 1.7x)";
                    otherPartsMet = counter(run, "rss_ratio") <= 1.7;
                } else {
                    // Stored posts against the empty store's start, in time and memory.
                    const bool large = name.rfind("BM_StartUp/posts:100000/", 0) == 0;
                    const Run *base = sibling(name, "BM_StartUp/posts:0/");
                    const double timeLimit = large ? 2 : 1.3;
                    target += "; vs the empty store: ";
                    if (!base) {
                        target += "not run";
                    } else {
                        const double time = run.GetAdjustedRealTime() / base->GetAdjustedRealTime();
                        const double memory = counter(run, "rss_mb") / counter(*base, "rss_mb");
                        target += format(time) + "x (<= " + format(timeLimit) + "x)";
                        bool met = time <= timeLimit;
                        if (large) {
                            target += ", peak RSS " + format(memory) + "x (<= 1.5x)";
                            met = met && memory <= 1.5;
                        }
                        target += met ? "  [met]" : "  [NOT met]";
                    }
                }
            } else if (name.rfind("BM_Search", 0) == 0 || name.rfind("BM_ListPages", 0) == 0) {
                // Absolute: results within 50 ms of the key, no stall of the window past 50 ms.
                const bool search = name.rfind("BM_Search", 0) == 0;
                const double ms = run.GetAdjustedRealTime();
                bool met = ms <= 50;
                target = (search ? "'" + run.report_label + "', " + format(counter(run, "found"))
                                     + " found; "
                                 : std::string())
                    + format(ms) + " ms (<= 50 ms)";
                if (!search) {
                    target
                        += "; last page " + format(counter(run, "last_page_ms")) + " ms (<= 50 ms)";
                    met = met && counter(run, "last_page_ms") <= 50;
                }
                target += met ? "  [met]" : "  [NOT met]";
            } else if (name.rfind("BM_SaveOnePost/posts:100000/", 0) == 0) {
                const Run *base = sibling(name, "BM_SaveOnePost/posts:0/");
                target = "longest " + format(counter(run, "max_ms")) + " ms; vs the empty store: ";
                if (!base) {
                    target += "not run";
                } else {
                    const double ratio = run.GetAdjustedRealTime() / base->GetAdjustedRealTime();
                    target += format(ratio) + "x (<= 2x)";
                    target += ratio <= 2 ? "  [met]" : "  [NOT met]";
                }
            }
            if (!run.counters.count("floor_ms")) {
                // The window's own path has no floor of its own; see BM_ReloadLists.
                std::printf("%-40s | %9.2f | %9s | %7s | constructing the window: %s ms\n",
                    name.c_str(), run.GetAdjustedRealTime(), "-", "-",
                    format(counter(run, "built_ms")).c_str());
                continue;
            }
            std::printf("%-40s | %9.2f | %9.2f | %7.2f | %s%s\n", name.c_str(),
                run.GetAdjustedRealTime(), counter(run, "floor_ms"), ratio, target.c_str(),
                limit > 0 ? (ratio <= limit && otherPartsMet ? "  [met]" : "  [NOT met]") : "");
        }
        std::printf("\nThe program's debug output went to %s/bench-stderr.log\n",
            qPrintable(theScratchDir));
    }

private:
    // The row of the same case with the part up to the post count replaced, e.g. the empty
    // store's start-up beside the one with 10,000 posts.
    const Run *sibling(const std::string &name, const std::string &prefix) const
    {
        const std::size_t log = name.find("/log:");
        if (log == std::string::npos)
            return nullptr;
        const auto found = rows.find(prefix + name.substr(log + 1));
        return found == rows.end() ? nullptr : &found->second;
    }
    static double counter(const Run &run, const char *name)
    {
        const auto found = run.counters.find(name);
        return found == run.counters.end() ? 0.0 : double(found->second);
    }
    static std::string format(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", value);
        return text;
    }

    std::map<std::string, Run> rows;
    std::map<std::string, bool> medians;
};

void isolateEnvironment(const QString &scratch)
{
    const struct
    {
        const char *variable;
        const char *folder;
    } places[] = {
        { "HOME", "/home" },
        { "XDG_DATA_HOME", "/home/.local/share" },
        { "XDG_CONFIG_HOME", "/home/.config" },
        { "XDG_CACHE_HOME", "/home/.cache" },
        { "XDG_RUNTIME_DIR", "/runtime" },
    };
    for (const auto &place : places) {
        const QString path = scratch + QLatin1String(place.folder);
        QDir().mkpath(path);
        qputenv(place.variable, QFile::encodeName(path));
    }
    QFile::setPermissions(scratch + QStringLiteral("/runtime"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

namespace BenchSupport {

QString scratchDir()
{
    return theScratchDir;
}

bool tzSetHere()
{
    return timeZoneSetHere;
}

QString storePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

void setProgramLogging(bool on)
{
    QLoggingCategory::setFilterRules(
        on ? QStringLiteral("quillmate.*.debug=true") : QStringLiteral("quillmate.*.debug=false"));
}

void reportPair(benchmark::State &state, double subjectSeconds, double floorSeconds)
{
    state.counters["floor_ms"]
        = benchmark::Counter(floorSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = floorSeconds > 0 ? subjectSeconds / floorSeconds : 0.0;
}

} // namespace BenchSupport

int main(int argc, char *argv[])
{
    benchmark::Initialize(&argc, argv);

    // Next to the executable, so on the build's disk: the store is timed on a real file system.
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const QString binDir
        = length > 0 ? QFileInfo(QFile::decodeName(self)).absolutePath() : QDir::currentPath();
    theScratchDir = qEnvironmentVariableIsEmpty("QUILLMATE_BENCH_DIR")
        ? binDir + QStringLiteral("/bench-scratch")
        : qEnvironmentVariable("QUILLMATE_BENCH_DIR");
    QDir(theScratchDir).removeRecursively();
    isolateEnvironment(theScratchDir);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    const QByteArray logPath
        = QFile::encodeName(theScratchDir + QStringLiteral("/bench-stderr.log"));
    const int logFd = open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (logFd >= 0) {
        dup2(logFd, STDERR_FILENO);
        close(logFd);
    }

    // The time zone as main() sets it for the program (see there); the start-up children get
    // the environment as it was.
    if (!qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", ":/etc/localtime");
        timeZoneSetHere = true;
    }
    // The program's own message handler, set up as main() sets it up, so that the cases with
    // logging on pay what the program pays for its lines.
    LogBuffer::install();
    QApplication app(argc, argv);
    LogBuffer::flushWhenIdle();
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    DatabaseManager::release();
    return 0;
}
