// One running program per working folder: an exclusive lock on a small file
// of its own, which the system drops when the process ends however it ends,
// so a killed program never keeps the next one out. The file stays when the
// lock goes: removing it could let two programs hold locks on two files of
// one name.
#pragma once

#include <string_view>

#include "base/error.h"
#include "platform/file_handle.h"

namespace zarvane::platform {

class InstanceLock {
 public:
  // Creates the file at `path` if it is missing (readable by its owner alone
  // where permission bits exist) and locks it: flock on POSIX, a handle that
  // shares nothing on Windows. A lock that another process holds fails with
  // kind kBusy; any other failure (a read-only folder) with kMoment.
  static Result<InstanceLock> take(std::string_view path);

  InstanceLock(InstanceLock&&) noexcept = default;
  InstanceLock& operator=(InstanceLock&&) noexcept = default;

 private:
  explicit InstanceLock(FileHandle file) : file_(std::move(file)) {}

  FileHandle file_;  // the lock lasts as long as the handle is open
};

}  // namespace zarvane::platform
