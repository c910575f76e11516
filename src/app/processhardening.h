#pragma once

namespace ProcessHardening {

// Keeps the application password out of crash dumps and out of reach of other processes of
// the same user: no core file is written, and the process cannot be attached to or have its
// memory read through /proc. Call it first thing in main(), before any secret is read.
// Returns false when either setting was refused; the program still runs.
bool forbidCoreDumps();

} // namespace ProcessHardening
