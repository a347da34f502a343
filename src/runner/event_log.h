// The record of what the program did: "zarvane.log" beside the task file, one
// UTF-8 line per event, appended and written through as it happens. Lines
// begin with the local time and its UTC offset; their words are in the
// console's language, paths and texts as they are. A password, or anything a
// workbook holds, never reaches it.
//
// A service also reports its start, its stop, every failure and every note
// on the task file to the system's event log (Settings::system), with the
// same text and the same once-only rules; what was locked stays in the file.
//
// It writes what it is told; which failures are news, and what a success came
// after, its caller knows (FileHistory). A log that cannot be written is left
// alone: nothing else waits for it or reports it, and it is opened again at
// most once a minute. Nothing it does throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/append_file.h"
#include "platform/service.h"
#include "runner/file_history.h"

namespace zarvane::runner {

inline constexpr std::string_view kLogFileName = "zarvane.log";
// At this size the log becomes "<name>.1" (replacing an older one) and a new one starts.
inline constexpr std::uint64_t kLogRotateBytes = std::uint64_t{10} << 20;

// One candidate workbook, handed to the locking function or refused before it.
struct FileEvent {
  std::string_view task;    // the task's name
  std::string_view source;  // the source's path
  std::string_view output;  // the output's path
  std::uint64_t sourceSize = 0;
  std::chrono::duration<double> taken{};
};

// How the system's event log files a line: information, warning or error.
using Severity = platform::EventType;

class EventLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Where the lines that the system's event log holds too go, without their time.
  using SystemLog = std::function<void(Severity, std::string_view)>;
  struct Settings {
    std::string path = std::string(kLogFileName);
    std::string_view lang = "en";
    std::uint64_t rotateBytes = kLogRotateBytes;
    Clock clock = std::chrono::system_clock::now;
    SystemLog system = {};
  };

  explicit EventLog(Settings settings);

  void started(std::string_view version, std::string_view folder, std::size_t taskCount);
  // A workbook locked (or converted and locked), the path its source was
  // renamed to, and the attempts that failed before, if any.
  void locked(const FileEvent& event, bool converted, std::string_view renamedTo,
              const std::optional<FailedAttempts>& failedBefore = std::nullopt);
  // The source of an output written in an earlier cycle, renamed at last;
  // the attempts that failed before.
  void renamed(const FileEvent& event, std::string_view renamedTo,
               const std::optional<FailedAttempts>& failedBefore = std::nullopt);
  // A workbook that failed, with the failure's text as the status line shows it.
  void failed(const FileEvent& event, std::string_view text);
  // The task file's line that is not used, and why; or a note on a line that
  // is used, with a part of it ignored. Each is written once while the same
  // lines stay as they are; call taskFileRead after each reading.
  void lineNotUsed(std::size_t line, std::string_view reason);
  void lineNote(std::size_t line, std::string_view note);
  // A line of the program's own, in the log's language, as it is given: why
  // nothing is locked in this run (an engine that failed its check at
  // start-up, as the status line shows it), a task's source folder that
  // cannot be read or can again, a change of the task file, tasks that share
  // a source folder.
  void noted(std::string_view text, Severity severity);
  void taskFileRead();
  // The program's end, after a stop or its one cycle.
  void stopped();

 private:
  // `severity`: the line goes to the system's event log too.
  void write(std::string_view text, std::optional<Severity> severity = std::nullopt);
  void onceWhileItStays(std::size_t line, std::string text);
  std::string fileFields(const FileEvent& event) const;
  std::string afterFailures(const std::optional<FailedAttempts>& failedBefore) const;

  Settings settings_;
  std::optional<platform::AppendFile> file_;
  std::optional<std::chrono::steady_clock::time_point> lastOpenFailure_;
  std::set<std::pair<std::size_t, std::string>> taskLines_, taskLinesNow_;  // what was written of the task file
};

}  // namespace zarvane::runner
