// One run of the program in its working folder: the folder's instance lock,
// the banner, the log, the status line and the cycles, until a stop (or the
// one cycle of --once), and "stopped" in the log at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "runner/event_log.h"

namespace zarvane::runner {

// The small file whose lock keeps a second program out of the working folder.
// Neither the task file nor the log, which users and their tools open.
inline constexpr std::string_view kLockFileName = "zarvane.lock";

enum class SessionKind : std::uint8_t {
  kUntilStopped,  // no option: the cycles until a stop
  kOnce,          // --once: one cycle, waiting for arrivals; no example task file
  kService,       // --service: the cycles with the log alone (no banner, no status line)
};

struct SessionSettings {
  SessionKind kind = SessionKind::kUntilStopped;
  std::string_view lang = "en";
  // Called once the lock is taken and the log opened, when the cycles start.
  std::function<void()> started = {};
  // A service's: where the log's lines for the system's event log go.
  EventLog::SystemLog systemLog = {};
};

// Runs the session in the working folder and returns the exit code
// (exit_codes.h): kExitFailed when another program holds the folder's lock
// (said on standard error, in no log: that one is the other's); for --once its
// code (onceExitCode, with the reason on standard error for kExitNoTask); else
// kExitDone once a stop was asked for (platform::requestStop) and the workbook
// in hand was finished. A lock that cannot be taken for another reason (a
// read-only folder) is said on standard error and the run goes on.
int runSession(const SessionSettings& settings);

}  // namespace zarvane::runner
