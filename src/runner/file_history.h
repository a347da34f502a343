// What the watch cycle remembers of each candidate from one cycle to the next:
// how the file looked, since when it has looked so, and how its last attempt
// failed. It serves two rules: a file that is still arriving waits for a later
// cycle, and a file that failed for its content is not read again until it
// changes. It also tells whether a failure is news or a repeat of the last one.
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

  // The attempt on a file looked at in this cycle failed. Returns whether that
  // is news: its first failure, another text than the last one, or a failure
  // after the file changed. A repeat gives false.
  bool recordFailure(const std::string& path, const Error& error);
  // The attempt succeeded and the file is forgotten. Returns whether it had
  // failed before.
  bool recordSuccess(const std::string& path);

  // Forgets the files not looked at since the last call, so that only the
  // candidates of the folders at hand are kept.
  void endCycle();

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::optional<platform::FileSnapshot> seen;
    std::chrono::steady_clock::time_point restsFrom;  // at rest from then on, unless it changes
    std::optional<Error> failure;
    std::optional<platform::FileSnapshot> failedAs;  // how the file looked when it failed
    std::uint64_t cycle = 0;                         // the last cycle that looked at it
  };

  std::chrono::milliseconds settle_;
  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t cycle_ = 0;
};

}  // namespace zarvane::runner
