#include "runner/watch_cycle.h"

#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_snapshot.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/output_file.h"
#include "platform/path.h"
#include "runner/catalogue.h"

namespace zarvane::runner {
namespace {

// A failure's text in the catalogue's language where it has one.
std::string failureText(std::string_view lang, std::string_view message) {
  if (!message.starts_with(locking::kReadBackFailure)) return std::string(message);
  return std::string(lookup(lang, "readback")).append(message.substr(locking::kReadBackFailure.size()));
}

// The locking function must not end the loop, whatever it does.
Result<locking::LockedWorkbook> lockOne(const LockFunction& lock, const std::string& src, const Task& task) {
  try {
    return lock(src, task.DestDir, task.Password);
  } catch (...) {
    return fail(currentExceptionError());
  }
}

class CandidateRun {
 public:
  CandidateRun(const CycleSetup& setup, const Task& task, StatusText& status, FileHistory& history)
      : setup_(setup), task_(task), status_(status), history_(history) {}

  // Hands one candidate to the locking function unless it is still arriving,
  // or failed for its content and has not changed since; either way its status
  // texts are shown as when it is handed over. Returns whether it was.
  bool handle(const std::string& src, std::string_view name) {
    Result<platform::FileSnapshot> snapshot = platform::fileSnapshot(src);
    const auto seen = snapshot ? std::optional(*snapshot) : std::nullopt;
    // A pipe or a device named like a workbook is not handed over: opening it
    // could block the loop. Whatever cannot be examined is left to the locking
    // function, which reports why it cannot open it.
    if (seen && !seen->regular) {
      showAttempt(name);
      const std::string message = "open " + src + ": not a regular file";
      showFailure(name, message);
      logFailure(src, seen, {}, message);
      return false;
    }
    switch (history_.look(src, seen, currentTime())) {
      case FileHistory::Verdict::kArriving:
        return false;
      case FileHistory::Verdict::kUnchangedFailure:
        showAttempt(name);
        showFailure(name, history_.failure(src)->message());
        return false;
      case FileHistory::Verdict::kReady:
        break;
    }
    std::string before = status_.get();
    showAttempt(name);
    platform::prepareHeapForWork();
    const auto start = std::chrono::steady_clock::now();
    Result<locking::LockedWorkbook> locked = lockOne(setup_.lock, src, task_);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    if (locked) {
      (void)history_.recordSuccess(src);
      status_.set(text("success", {name, locked->output}));
      logLocked(src, seen, taken, *locked);
    } else if (locked.error().kind() == ErrorKind::kBusy) {
      status_.set(std::move(before));  // still being written: no word about it until it is done
    } else {
      (void)history_.recordFailure(src, locked.error());
      showFailure(name, locked.error().message());
      logFailure(src, seen, taken, locked.error().message());
    }
    return true;
  }

  // Recording never changes what happened to the file: out of memory here
  // loses the log's line alone.
  void logFailure(const std::string& src, const std::optional<platform::FileSnapshot>& seen,
                  std::chrono::duration<double> taken, std::string_view message) noexcept {
    if (!setup_.log) return;
    try {
      const std::string output = platform::joinPath({task_.DestDir, locking::newFileNameFor(src)});
      setup_.log->failed(fileEvent(src, seen, output, taken), failureText(setup_.lang, message));
    } catch (...) {
    }
  }
  void logLocked(const std::string& src, const std::optional<platform::FileSnapshot>& seen,
                 std::chrono::duration<double> taken, const locking::LockedWorkbook& locked) noexcept {
    if (!setup_.log) return;
    try {
      const std::string output = platform::joinPath({task_.DestDir, locked.output});
      setup_.log->locked(fileEvent(src, seen, output, taken), platform::lowerExtension(src) == ".xls",
                         locked.renamedTo);
    } catch (...) {
    }
  }

  void showAttempt(std::string_view name) { status_.set(text("proc", {name})); }
  void showFailure(std::string_view name, std::string_view message) {
    status_.set(text("fail", {name, failureText(setup_.lang, message)}));
  }

 private:
  FileEvent fileEvent(const std::string& src, const std::optional<platform::FileSnapshot>& seen,
                      std::string_view output, std::chrono::duration<double> taken) const {
    return {.task = task_.Name,
            .source = src,
            .output = output,
            .sourceSize = seen ? seen->size : 0,
            .sourceModified = seen ? seen->modified.time_since_epoch().count() : 0,
            .taken = taken};
  }

  std::string text(std::string_view key, std::initializer_list<std::string_view> args) const {
    return formatMessage(lookup(setup_.lang, key), args);
  }

  const CycleSetup& setup_;
  const Task& task_;
  StatusText& status_;
  FileHistory& history_;
};

// Returns whether any candidate was handed to the locking function.
bool runTask(const CycleSetup& setup, const Task& task, StatusText& status, FileHistory& history) {
  bool handled = false;
  // Also tried for an empty DestDir, where it fails; the failure is of no interest.
  (void)platform::createDirectories(task.DestDir);
  // What a process killed while writing left behind.
  platform::removeAbandonedOutputFiles(task.DestDir);

  // A folder that cannot be listed (or only in part) yields what was read.
  const platform::DirListing listing = platform::listDirectory(task.SrcDir);
  CandidateRun run(setup, task, status, history);
  for (const platform::DirEntry& entry : listing.entries) {
    if (entry.isDirectory) continue;
    try {
      const std::string src = platform::joinPath({task.SrcDir, entry.name});
      if (!isCandidate(src)) continue;
      handled = run.handle(src, entry.name) || handled;
    } catch (...) {
      // Out of memory around this file (its path, its texts): its failure, and
      // on with the next one.
      try {
        const std::string message = currentExceptionError().message();
        run.showFailure(entry.name, message);
        run.logFailure(platform::joinPath({task.SrcDir, entry.name}), std::nullopt, {}, message);
      } catch (...) {
      }
    }
  }
  return handled;
}

// The status text for the first line of the task file that is not UTF-8, or
// nothing. The line's text never appears: it may hold a password.
std::string taskFileProblem(const CycleSetup& setup, const TaskList& list) {
  for (const UnusedLine& line : list.unused) {
    if (line.reason != UnusedReason::kNotUtf8) continue;
    return formatMessage(lookup(setup.lang, "notutf8"),
                         {platform::baseName(setup.taskFile), std::to_string(line.number)});
  }
  return {};
}

// Records the lines of the task file that give no task; each is written once
// while it stays as it is.
void logUnusedLines(const CycleSetup& setup, const TaskList& list) {
  if (!setup.log) return;
  for (const UnusedLine& line : list.unused) {
    std::string reason;
    switch (line.reason) {
      case UnusedReason::kNotUtf8:
        reason = lookup(setup.lang, "log-reason-notutf8");
        break;
      case UnusedReason::kFewerThanFour:
        reason = lookup(setup.lang, "log-reason-fields");
        break;
      case UnusedReason::kTooLong:
        reason = formatMessage(lookup(setup.lang, "log-reason-long"), {std::to_string(kMaxTaskLineBytes)});
        break;
    }
    setup.log->lineNotUsed(line.number, reason);
  }
  setup.log->taskFileRead();
}

}  // namespace

bool isCandidate(std::string_view path) {
  const std::string extension = platform::lowerExtension(path);
  return extension == ".xlsx" || extension == ".xls";
}

void runCycle(const CycleSetup& setup, StatusText& status, FileHistory& history) {
  TaskList list;
  bool read = false;
  std::string problem;
  try {
    list = parseTasks(setup.taskFile);
    read = true;
    problem = setup.halted.empty() ? taskFileProblem(setup, list) : std::string(setup.halted);
    if (!problem.empty()) status.set(problem);
    logUnusedLines(setup, list);
  } catch (...) {
    // Out of memory while reading: this cycle has what it got.
  }
  bool handled = false;
  for (const Task& task : list.tasks) {
    try {
      handled = runTask(setup, task, status, history) || handled;
    } catch (...) {
      // Out of memory in the listing: go on with the next task.
    }
  }
  // A cycle that could not read its tasks looked at nothing: keep what is known.
  if (read) history.endCycle();
  // The buffers of the workbooks just done are kept while a cycle runs, for
  // the next workbook; between cycles they go back to the system.
  if (handled) platform::releaseFreeHeapMemory();
  try {
    const std::string current = status.get();
    if (current.empty() || current.find("Success") != std::string::npos) {
      status.set(problem.empty() ? std::string(lookup(setup.lang, "scan")) : problem);
    }
  } catch (...) {
    // Out of memory: the status stays as it is until the next cycle.
  }
}

void runForever(const CycleSetup& setup, StatusText& status) {
  FileHistory history;
  for (;;) {
    try {
      runCycle(setup, status, history);
    } catch (...) {
      // runCycle catches everything; this only keeps the loop whatever happens.
    }
    std::this_thread::sleep_for(kCyclePause);
  }
}

}  // namespace zarvane::runner
