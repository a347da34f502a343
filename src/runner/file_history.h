// What the watch cycle remembers from one cycle to the next. Of each
// candidate, one record per source: how the file looked, since when it has
// looked so, how its last attempt failed, and how many attempts failed since
// when. It serves three rules: a file that is still arriving waits for a later
// cycle, a file that failed for its content is not read again until it
// changes, and a file whose output was written but which could not be renamed
// is only renamed while it stays unchanged. It also tells whether a failure is
// news or a repeat of the last one, and what a success came after. Of each
// task, whether its source folder could be read; of the task file, whether
// its tasks changed. The cycle's reports go by these answers alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/error.h"
#include "platform/file_snapshot.h"

namespace zarvane::runner {

// A file whose size or times changed within this time is still arriving.
inline constexpr std::chrono::milliseconds kSettleTime{2000};

struct Now {
  std::chrono::steady_clock::time_point steady;  // the program's own clock, which no file can move
  std::chrono::system_clock::time_point system;  // the clock the files' times are meant to follow
};

Now currentTime();

// The failed attempts on a file before the one that succeeded.
struct FailedAttempts {
  std::uint64_t count = 0;
  std::chrono::system_clock::time_point since;  // when the first of them failed
};

class FileHistory {
 public:
  enum class Verdict {
    kReady,             // to be locked now
    kArriving,          // changed too recently: left for a later cycle
    kUnchangedFailure,  // failed for its content and unchanged since: failure() tells how
    kNotRenamed,        // its output was written but it could not be renamed, and it is unchanged since
  };

  explicit FileHistory(std::chrono::milliseconds settle = kSettleTime) : settle_(settle) {}

  // Looks at a candidate in this cycle; `snapshot` is nothing when the file's
  // status cannot be read, and such a file is ready (its attempt says why it
  // cannot be read). A file is at rest once our own steady clock has seen it
  // unchanged for the settle time, so times in the future or copied from an
  // older file cannot hurry it. Only at its first look, when nothing was seen
  // before, are its own times believed: changed at least the settle time ago
  // by the system clock, and not in the future, means at rest.
  Verdict look(const std::string& path, const std::optional<platform::FileSnapshot>& snapshot, const Now& now);

  // The last failure of a file looked at in this cycle, if any.
  const Error* failure(const std::string& path) const;

  // The attempt on a file failed at `when`; also for a file refused before its
  // look, whose first look stays a first one. Returns whether that is news: its
  // first failure, another text than the last one, or a failure after the file
  // changed. A repeat gives false.
  bool recordFailure(const std::string& path, const Error& error, std::chrono::system_clock::time_point when);
  // As recordFailure, for a file whose output was written but whose rename
  // failed (`error`): while it looks as it did then, look() calls it kNotRenamed.
  bool recordNotRenamed(const std::string& path, const Error& error, std::chrono::system_clock::time_point when);
  // The attempt succeeded and the file is forgotten. Returns the attempts that
  // failed before it, if any.
  std::optional<FailedAttempts> recordSuccess(const std::string& path);

  // What a look at a task's source folder tells that the one before did not.
  enum class FolderNews {
    kNone,           // as before: readable again, or unreadable again
    kUnreadable,     // it cannot be read, and could at the last look (or had none)
    kReadableAgain,  // it can be read, and could not at the last look
  };
  // A task's source folder, looked at in this cycle. A task is its name and
  // its folder: another folder under the same name starts afresh.
  FolderNews lookAtFolder(const std::string& task, const std::string& folder, bool readable);

  enum class TasksNews { kFirst, kChanged, kSame };
  // The task file read in this cycle, as its fingerprint (taskFileFingerprint):
  // the first reading, one that differs from the last, or the same again.
  TasksNews readTasks(std::uint64_t fingerprint);

  // Forgets the files and the tasks' folders neither looked at nor failed
  // since the last call, so that only those of the tasks at hand are kept.
  void endCycle();

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    bool looked = false;  // false until its first look: `seen` holds nothing before
    std::optional<platform::FileSnapshot> seen;
    std::chrono::steady_clock::time_point restsFrom;  // at rest from then on, unless it changes
    std::optional<Error> failure;                     // the last failure, if any attempt failed
    std::optional<platform::FileSnapshot> failedAs;   // how the file looked when it failed
    FailedAttempts failed;                            // count > 0 exactly when there is a failure
    bool notRenamed = false;                          // the failure is a rename's, after its output was written
    std::uint64_t cycle = 0;                          // the last cycle that looked at it or saw it fail
  };
  struct FolderEntry {
    bool unreadable = false;
    std::uint64_t cycle = 0;  // the last cycle that looked at it
  };

  bool record(const std::string& path, const Error& error, std::chrono::system_clock::time_point when, bool notRenamed);

  std::chrono::milliseconds settle_;
  std::unordered_map<std::string, Entry> entries_;
  std::map<std::pair<std::string, std::string>, FolderEntry> folders_;  // by task name and folder
  std::optional<std::uint64_t> tasks_;  // the fingerprint of the last reading of the task file
  std::uint64_t cycle_ = 0;
};

}  // namespace zarvane::runner
