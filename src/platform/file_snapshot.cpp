#include "platform/file_snapshot.h"

#include <algorithm>
#include <string>

#include "platform/fs.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32.h"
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
// File times count 100 ns steps since 1601.
SystemTime fromFileTime(const LARGE_INTEGER& time) {
  constexpr std::int64_t k1601To1970 = 116'444'736'000'000'000;
  const std::int64_t ticks = std::max<std::int64_t>(time.QuadPart, 0);
  return sinceUnixEpoch<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(ticks - k1601To1970);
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
  // Opened for its attributes alone and sharing everything, so that no writer,
  // reader or deleter is kept out meanwhile.
  HANDLE handle = CreateFileW(win32Path(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(fileSystemError("stat", path, static_cast<int>(GetLastError())));
  FILE_BASIC_INFO basic;
  LARGE_INTEGER size;
  const bool read = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
                    GetFileSizeEx(handle, &size);
  const int code = read ? 0 : static_cast<int>(GetLastError());
  CloseHandle(handle);
  if (!read) return fail(fileSystemError("stat", path, code));
  FileSnapshot snapshot;
  snapshot.size = static_cast<std::uint64_t>(size.QuadPart);
  snapshot.modified = fromFileTime(basic.LastWriteTime);
  snapshot.changed =
      std::max({snapshot.modified, fromFileTime(basic.ChangeTime), fromFileTime(basic.CreationTime)});
  snapshot.regular = (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
#else
  struct stat info;
  if (::stat(std::string(path).c_str(), &info) != 0) return fail(fileSystemError("stat", path, errno));
  FileSnapshot snapshot;
  snapshot.size = static_cast<std::uint64_t>(info.st_size);
  snapshot.modified = fromTimespec(info.st_mtim);
  snapshot.changed = std::max(snapshot.modified, fromTimespec(info.st_ctim));
  snapshot.regular = S_ISREG(info.st_mode);
#endif
  return snapshot;
}

}  // namespace zarvane::platform
