// What the watch cycle remembers of each candidate from one cycle to the next,
// one record per source: how the file looked, since when it has looked so, how
// its last attempt failed, and how many attempts failed since when. It serves
// two rules: a file that is still arriving waits for a later cycle, and a file
// that failed for its content is not read again until it changes. It also
// tells whether a failure is news or a repeat of the last one, and what a
// success came after: the cycle's reports go by these answers alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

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
  // The attempt succeeded and the file is forgotten. Returns the attempts that
  // failed before it, if any.
  std::optional<FailedAttempts> recordSuccess(const std::string& path);

  // Forgets the files neither looked at nor failed since the last call, so
  // that only the candidates of the folders at hand are kept.
  void endCycle();

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    bool looked = false;  // false until its first look: `seen` holds nothing before
    std::optional<platform::FileSnapshot> seen;
    std::chrono::steady_clock::time_point restsFrom;  // at rest from then on, unless it changes
    std::optional<Error> failure;                     // the last failure, if any attempt failed
    std::optional<platform::FileSnapshot> failedAs;  // how the file looked when it failed
    FailedAttempts failed;                           // count > 0 exactly when there is a failure
    std::uint64_t cycle = 0;                         // the last cycle that looked at it or saw it fail
  };

  std::chrono::milliseconds settle_;
  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t cycle_ = 0;
};

}  // namespace zarvane::runner
