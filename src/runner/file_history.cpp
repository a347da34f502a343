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
  if (entry.failure && entry.failedAs == snapshot) {
    if (entry.notRenamed) return Verdict::kNotRenamed;
    if (entry.failure->kind() == ErrorKind::kContent) return Verdict::kUnchangedFailure;
  }
  return now.steady < entry.restsFrom ? Verdict::kArriving : Verdict::kReady;
}

const Error* FileHistory::failure(const std::string& path) const {
  const auto it = entries_.find(path);
  return it != entries_.end() && it->second.failure ? &*it->second.failure : nullptr;
}

bool FileHistory::recordFailure(const std::string& path, const Error& error,
                                std::chrono::system_clock::time_point when) {
  return record(path, error, when, false);
}

bool FileHistory::recordNotRenamed(const std::string& path, const Error& error,
                                   std::chrono::system_clock::time_point when) {
  return record(path, error, when, true);
}

bool FileHistory::record(const std::string& path, const Error& error, std::chrono::system_clock::time_point when,
                         bool notRenamed) {
  Entry& entry = entries_[path];
  entry.cycle = cycle_;
  assert(entry.failure.has_value() == (entry.failed.count > 0));
  const bool news = !entry.failure || entry.failure->message() != error.message() ||
                    entry.failure->reason() != error.reason() || entry.notRenamed != notRenamed ||
                    entry.failedAs != entry.seen;
  entry.failure = error;
  entry.failedAs = entry.seen;
  entry.notRenamed = notRenamed;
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

FileHistory::FolderNews FileHistory::lookAtFolder(const std::string& task, const std::string& folder, bool readable) {
  const auto [it, first] = folders_.try_emplace({task, folder});
  FolderEntry& entry = it->second;
  entry.cycle = cycle_;
  const bool before = first ? true : !entry.unreadable;
  entry.unreadable = !readable;
  if (before == readable) return FolderNews::kNone;
  return readable ? FolderNews::kReadableAgain : FolderNews::kUnreadable;
}

FileHistory::TasksNews FileHistory::readTasks(std::uint64_t fingerprint) {
  const std::optional<std::uint64_t> before = std::exchange(tasks_, fingerprint);
  if (!before) return TasksNews::kFirst;
  return *before == fingerprint ? TasksNews::kSame : TasksNews::kChanged;
}

void FileHistory::endCycle() {
  std::erase_if(entries_, [this](const auto& item) { return item.second.cycle != cycle_; });
  std::erase_if(folders_, [this](const auto& item) { return item.second.cycle != cycle_; });
  ++cycle_;
}

}  // namespace zarvane::runner
