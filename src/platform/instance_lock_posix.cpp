// The instance lock on POSIX: flock(2) on an open descriptor. Unlike a lock
// of fcntl(2), it belongs to the open file, not to the process, so no other
// descriptor of this process can drop it by closing the same file.
#include "platform/instance_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

#include "platform/fs.h"

namespace zarvane::platform {

Result<InstanceLock> InstanceLock::take(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(fileSystemError("open", path, errno));
  FileHandle file(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    return fail(Error(fileSystemError("lock", path, code).message(),
                      code == EWOULDBLOCK ? ErrorKind::kBusy : ErrorKind::kMoment));
  }
  return InstanceLock(std::move(file));
}

}  // namespace zarvane::platform
