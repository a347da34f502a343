#include "runner/watch_cycle.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "runner/catalogue.h"

namespace zarvane::runner {
namespace {

// A pipe or a device named like a workbook is not handed over: opening it could
// block the loop. Whatever cannot be examined is left to the locking function,
// which reports why it cannot open it.
bool isSpecialFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(platform::toPath(path), ec);
  return !ec && status.type() != std::filesystem::file_type::regular;
}

// The locking function must not end the loop, whatever it does.
Result<std::string> lockOne(const LockFunction& lock, const std::string& src, const Task& task) {
  try {
    return lock(src, task.DestDir, task.Password);
  } catch (...) {
    return fail(currentExceptionError());
  }
}

// Returns whether any candidate was handed to the locking function.
bool runTask(const CycleSetup& setup, const Task& task, StatusText& status) {
  bool handled = false;
  // Also tried for an empty DestDir, where it fails; the failure is of no interest.
  (void)platform::createDirectories(task.DestDir);

  // A folder that cannot be listed (or only in part) yields what was read.
  const platform::DirListing listing = platform::listDirectory(task.SrcDir);
  for (const platform::DirEntry& entry : listing.entries) {
    if (entry.isDirectory) continue;
    try {
      const std::string src = platform::joinPath({task.SrcDir, entry.name});
      if (!isCandidate(src)) continue;

      status.set(formatMessage(lookup(setup.lang, "proc"), {entry.name}));
      Result<std::string> locked;
      if (isSpecialFile(src)) {
        locked = fail("open " + src + ": not a regular file");
      } else {
        locked = lockOne(setup.lock, src, task);
        handled = true;
      }
      if (locked) {
        status.set(formatMessage(lookup(setup.lang, "success"), {entry.name, *locked}));
      } else {
        status.set(formatMessage(lookup(setup.lang, "fail"), {entry.name, locked.error().message()}));
      }
    } catch (...) {
      // Out of memory around this file (its path, its texts): its failure, and
      // on with the next one.
      try {
        status.set(formatMessage(lookup(setup.lang, "fail"), {entry.name, currentExceptionError().message()}));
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

}  // namespace

bool isCandidate(std::string_view path) {
  const std::string extension = platform::lowerExtension(path);
  return extension == ".xlsx" || extension == ".xls";
}

void runCycle(const CycleSetup& setup, StatusText& status) {
  TaskList list;
  std::string problem;
  try {
    list = parseTasks(setup.taskFile);
    problem = taskFileProblem(setup, list);
    if (!problem.empty()) status.set(problem);
  } catch (...) {
    // Out of memory while reading: this cycle has what it got.
  }
  bool handled = false;
  for (const Task& task : list.tasks) {
    try {
      handled = runTask(setup, task, status) || handled;
    } catch (...) {
      // Out of memory in the listing: go on with the next task.
    }
  }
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
  for (;;) {
    try {
      runCycle(setup, status);
    } catch (...) {
      // runCycle catches everything; this only keeps the loop whatever happens.
    }
    std::this_thread::sleep_for(kCyclePause);
  }
}

}  // namespace zarvane::runner
