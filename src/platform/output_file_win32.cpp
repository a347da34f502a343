// Output files on Windows: the temporary file stays open without sharing
// deletion until its close.
#include "platform/output_file.h"

#include <windows.h>

#include "platform/native.h"
#include "platform/win32.h"

namespace zarvane::platform {

const int native::kNameTaken = ERROR_FILE_EXISTS;

// A writer holds its temporary file open without sharing deletion, so
// DeleteFileW fails on a file still being written. The age covers the moment
// between the writer's close and its rename.
void native::removeIfAbandoned(const std::string& path) {
  const std::wstring name = win32Path(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) return;
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& time) {  // 100 ns units
    return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  const long long age = ticks(now) - ticks(data.ftLastWriteTime);
  if (age < std::chrono::duration_cast<std::chrono::nanoseconds>(kAbandonedOutputAge).count() / 100) return;
  DeleteFileW(name.c_str());
}

int OutputFile::openTemporary(unsigned /*mode*/) {
  // No sharing of deletion: no one else removes or renames the file while it is open.
  HANDLE handle = CreateFileW(win32Path(temporary_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  file_ = FileHandle(handle);
  return 0;
}

int OutputFile::renameOverPath() {
  if (moveFileWaiting(win32Path(temporary_), win32Path(path_), MOVEFILE_REPLACE_EXISTING)) return 0;
  return static_cast<int>(GetLastError());
}

void OutputFile::removeTemporary() { DeleteFileW(win32Path(temporary_).c_str()); }

}  // namespace zarvane::platform
