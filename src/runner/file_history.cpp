#include "runner/file_history.h"

#include <cassert>

namespace zarvane::runner {

Now currentTime() { return {std::chrono::steady_clock::now(), std::chrono::system_clock::now()}; }

FileHistory::Verdict FileHistory::look(const std::string& path, const std::optional<platform::FileSnapshot>& snapshot,
                                       const Now& now) {
  Entry& entry = entries_[path];
  entry.cycle = cycle_;
  const bool first = !entry.looked;
  if (first || entry.seen != snapshot) {
    const bool restedBefore = first && snapshot && snapshot->changed <= now.system - settle_;
    entry.looked = true;
    entry.seen = snapshot;
    entry.restsFrom = restedBefore ? now.steady : now.steady + settle_;
  }
  if (!snapshot) return Verdict::kReady;
  if (entry.failure && entry.failure->kind() == ErrorKind::kContent && entry.failedAs == snapshot) {
    return Verdict::kUnchangedFailure;
  }
  return now.steady < entry.restsFrom ? Verdict::kArriving : Verdict::kReady;
}

const Error* FileHistory::failure(const std::string& path) const {
  const auto it = entries_.find(path);
  return it != entries_.end() && it->second.failure ? &*it->second.failure : nullptr;
}

bool FileHistory::recordFailure(const std::string& path, const Error& error,
                                std::chrono::system_clock::time_point when) {
  Entry& entry = entries_[path];
  entry.cycle = cycle_;
  assert(entry.failure.has_value() == (entry.failed.count > 0));
  const bool news = !entry.failure || entry.failure->message() != error.message() || entry.failedAs != entry.seen;
  entry.failure = error;
  entry.failedAs = entry.seen;
  if (entry.failed.count++ == 0) entry.failed.since = when;
  return news;
}

std::optional<FailedAttempts> FileHistory::recordSuccess(const std::string& path) {
  const auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  const FailedAttempts failed = it->second.failed;
  entries_.erase(it);
  if (failed.count == 0) return std::nullopt;
  return failed;
}

void FileHistory::endCycle() {
  std::erase_if(entries_, [this](const auto& item) { return item.second.cycle != cycle_; });
  ++cycle_;
}

}  // namespace zarvane::runner
