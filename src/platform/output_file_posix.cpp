// Output files on POSIX: the temporary file is created exclusively and holds
// an flock until its close.
#include "platform/output_file.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/native.h"

namespace zarvane::platform {

const int native::kNameTaken = EEXIST;

// A writer holds an exclusive lock on its temporary file until it closes it,
// so a file whose lock can be taken is not being written. The age covers the
// moments between the writer's creation and its lock, and between its close and
// its rename.
void native::removeIfAbandoned(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened;
  struct stat named;
  timespec now;
  const bool abandoned = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::clock_gettime(CLOCK_REALTIME, &now) == 0 &&
                         now.tv_sec - opened.st_mtim.tv_sec >= kAbandonedOutputAge.count();
  // Still the same file under that name: it was not renamed into place meanwhile.
  if (abandoned && ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    ::unlink(path.c_str());
  }
  ::close(fd);
}

int OutputFile::openTemporary(unsigned mode) {
  const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return errno;
  // Held until the close: removeAbandonedOutputFiles leaves a locked file alone.
  // On a file system without locks the age alone protects it.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  file_ = FileHandle(fd);
  return 0;
}

int OutputFile::renameOverPath() { return ::rename(temporary_.c_str(), path_.c_str()) == 0 ? 0 : errno; }

void OutputFile::removeTemporary() { ::unlink(temporary_.c_str()); }

}  // namespace zarvane::platform
