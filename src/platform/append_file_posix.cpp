// Appending on POSIX: O_APPEND, created with mode 0600.
#include "platform/append_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/fs.h"

namespace zarvane::platform {

Result<AppendFile> AppendFile::open(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fileSystemError("open", path, errno));
  struct stat info;
  const bool sized = ::fstat(fd, &info) == 0;
  return AppendFile(path, FileHandle(fd), sized ? static_cast<std::uint64_t>(info.st_size) : 0);
}

}  // namespace zarvane::platform
