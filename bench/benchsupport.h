#pragma once

#include <QString>

#include <benchmark/benchmark.h>

// Shared by the cases: where they keep their files, and the two logging set-ups.
namespace BenchSupport {

// The site every case's store keeps its posts in: the first one of a fresh file.
constexpr int site = 1;

// A directory on the same disk as the build, where the store's data directory also lives.
QString scratchDir();
// Whether this process set TZ as the program's main() does, because it was not set.
bool tzSetHere();
// The store's file, inside the data directory that the store itself derives.
QString storePath();

// "quillmate.*.debug" on (as a user runs the program) or off, for this process.
void setProgramLogging(bool on);

// Reports subject and floor of one case: the subject as the benchmark's (manual) time, the
// floor beside it, and their ratio, all from the same iterations.
void reportPair(benchmark::State &state, double subjectSeconds, double floorSeconds);

} // namespace BenchSupport
