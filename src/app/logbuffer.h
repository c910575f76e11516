#pragma once

#include <QtGlobal>

// The program's message handler: every message is formatted exactly as Qt's own handler
// formats it (qFormatLogMessage, so QT_MESSAGE_PATTERN applies) and ends up on stderr the same
// way, one line each, but the lines are gathered and written in batches instead of one
// unbuffered write per line. The batch goes out when the GUI thread's event loop runs out of
// work, before anything is written for a warning, critical or fatal message (which then
// goes out with it), when it grows large, at exit, and when the program crashes (a fatal
// signal), so no line is lost and the order holds. Messages from any thread are accepted.
namespace LogBuffer {

// Installs the handler; from then on messages are batched. Call once, early in main(). The
// first call also sets up the flush at exit and on SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGABRT, each of which then goes on to whatever handled it before.
void install();
// Flushes whenever the calling thread's event loop is about to wait for events. Call after
// the application object exists, on the GUI thread.
void flushWhenIdle();
// Writes out whatever is waiting.
void flush();
// Writes out whatever is waiting and passes every later message straight through, unbatched.
// Runs by itself at exit.
void stop();

} // namespace LogBuffer
