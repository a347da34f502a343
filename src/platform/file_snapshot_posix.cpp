// A file's snapshot on POSIX: stat(2), which follows links.
#include "platform/file_snapshot.h"

#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "platform/fs.h"
#include "platform/native.h"

namespace zarvane::platform {
namespace {

// The clamp leaves room for the nanoseconds.
std::chrono::system_clock::time_point fromTimespec(const timespec& time) {
  return native::sinceUnixEpoch<std::chrono::seconds>(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace

Result<FileSnapshot> fileSnapshot(std::string_view path) {
  struct stat info;
  if (::stat(std::string(path).c_str(), &info) != 0) return fail(fileSystemError("stat", path, errno));
  FileSnapshot snapshot;
  snapshot.size = static_cast<std::uint64_t>(info.st_size);
  snapshot.modified = fromTimespec(info.st_mtim);
  snapshot.changed = std::max(snapshot.modified, fromTimespec(info.st_ctim));
  snapshot.regular = S_ISREG(info.st_mode);
  return snapshot;
}

}  // namespace zarvane::platform
