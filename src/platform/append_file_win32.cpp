// Appending on Windows: FILE_APPEND_DATA, shared for reading, writing and
// deletion.
#include "platform/append_file.h"

#include <windows.h>

#include "platform/fs.h"
#include "platform/win32.h"

namespace zarvane::platform {

Result<AppendFile> AppendFile::open(std::string_view path) {
  HANDLE handle = CreateFileW(win32Path(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(fileSystemError("open", path, static_cast<int>(GetLastError())));
  LARGE_INTEGER size;
  const bool sized = GetFileSizeEx(handle, &size);
  return AppendFile(path, FileHandle(handle), sized ? static_cast<std::uint64_t>(size.QuadPart) : 0);
}

}  // namespace zarvane::platform
