// The instance lock on Windows: the file opened with no sharing at all, so a
// second open fails with a sharing violation until this handle is closed.
#include "platform/instance_lock.h"

#include <windows.h>

#include "platform/fs.h"
#include "platform/win32.h"

namespace zarvane::platform {

Result<InstanceLock> InstanceLock::take(std::string_view path) {
  HANDLE handle = CreateFileW(win32Path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return fail(Error(fileSystemError("open", path, static_cast<int>(code)).message(),
                      code == ERROR_SHARING_VIOLATION ? ErrorKind::kBusy : ErrorKind::kMoment));
  }
  return InstanceLock(FileHandle(handle));
}

}  // namespace zarvane::platform
