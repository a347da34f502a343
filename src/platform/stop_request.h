// Requests from outside to stop the program: an interrupt or termination
// signal, the console's Ctrl+C, Ctrl+Break or closing, the system shutting
// down, or the service manager's stop. Whoever works checks stopRequested()
// between pieces of work and waits through waitForStop(), so that a request
// ends a pause at once and the piece in hand is finished, not cut off.
#pragma once

#include <chrono>

#include "base/error.h"

namespace zarvane::platform {

// Who may ask for a stop besides requestStop's callers.
enum class StopSources {
  kConsole,  // the signals or the console's control events below
  kService,  // only the service manager (through requestStop): a service
             // outlives the log-offs that a console program hears of
};

// Makes stop requests interruptible waits from now on and, for kConsole, turns
// the requests above into stop requests. Call it once, before any other
// thread starts. On POSIX: SIGINT, SIGTERM and SIGHUP (the terminal closing).
// On Windows: the console's control events; for a close, log-off or shutdown
// event the system ends the process once the handler returns, so the handler
// holds on (up to the few seconds the system grants) while the program
// finishes its piece and returns from main.
Status catchStopRequests(StopSources sources = StopSources::kConsole);

// Asks for a stop; safe from a signal handler and from any thread.
void requestStop() noexcept;

bool stopRequested() noexcept;

// Waits up to `timeout`; returns at once when a stop is or becomes requested,
// telling whether one was.
bool waitForStop(std::chrono::milliseconds timeout) noexcept;

}  // namespace zarvane::platform
