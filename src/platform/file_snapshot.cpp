#include "platform/file_snapshot.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/fs.h"
#include "platform/path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#endif

namespace zarvane::platform {
namespace {

using SystemTime = std::chrono::system_clock::time_point;

// A count of `Unit`s since 1970, clamped so that it fits the clock's duration.
template <class Unit>
SystemTime sinceUnixEpoch(std::int64_t count) {
  using Clock = std::chrono::system_clock;
  constexpr auto most = std::chrono::duration_cast<Unit>(Clock::duration::max()).count() - 1;
  return SystemTime(std::chrono::duration_cast<Clock::duration>(Unit(std::clamp<std::int64_t>(count, -most, most))));
}

#ifdef _WIN32
// FILETIME counts 100 ns steps since 1601.
SystemTime fromFileTime(const FILETIME& time) {
  constexpr std::int64_t k1601To1970 = 116'444'736'000'000'000;
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  const std::int64_t signedTicks = static_cast<std::int64_t>(std::min<std::uint64_t>(ticks, std::numeric_limits<std::int64_t>::max()));
  return sinceUnixEpoch<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(signedTicks - k1601To1970);
}
#else
// The clamp leaves room for the nanoseconds.
SystemTime fromTimespec(const timespec& time) {
  return sinceUnixEpoch<std::chrono::seconds>(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}
#endif

}  // namespace

Result<FileSnapshot> fileSnapshot(std::string_view path) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(toPath(path).c_str(), GetFileExInfoStandard, &data)) {
    return fail(fileSystemError("stat", path, static_cast<int>(GetLastError())));
  }
  FileSnapshot snapshot;
  snapshot.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  snapshot.modified = fromFileTime(data.ftLastWriteTime);
  snapshot.changed = std::max(snapshot.modified, fromFileTime(data.ftCreationTime));
#else
  struct stat info;
  if (::stat(std::string(path).c_str(), &info) != 0) return fail(fileSystemError("stat", path, errno));
  FileSnapshot snapshot;
  snapshot.size = static_cast<std::uint64_t>(info.st_size);
  snapshot.modified = fromTimespec(info.st_mtim);
  snapshot.changed = std::max(snapshot.modified, fromTimespec(info.st_ctim));
#endif
  return snapshot;
}

}  // namespace zarvane::platform
