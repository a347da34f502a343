#include "platform/append_file.h"

#include "platform/fs.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace zarvane::platform {

#ifdef _WIN32
Result<AppendFile> AppendFile::open(std::string_view path) {
  HANDLE handle = CreateFileW(win32Path(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(fileSystemError("open", path, static_cast<int>(GetLastError())));
  LARGE_INTEGER size;
  const bool sized = GetFileSizeEx(handle, &size);
  return AppendFile(path, FileHandle(handle), sized ? static_cast<std::uint64_t>(size.QuadPart) : 0);
}
#else
Result<AppendFile> AppendFile::open(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fileSystemError("open", path, errno));
  struct stat info;
  const bool sized = ::fstat(fd, &info) == 0;
  return AppendFile(path, FileHandle(fd), sized ? static_cast<std::uint64_t>(info.st_size) : 0);
}
#endif

Status AppendFile::append(std::string_view text) {
  if (const int code = file_.writeAll(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      code != 0) {
    return fail(fileSystemError("write", path_, code));
  }
  size_ += text.size();
  return {};
}

}  // namespace zarvane::platform
