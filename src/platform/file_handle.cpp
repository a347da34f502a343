#include "platform/file_handle.h"

#include <algorithm>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace zarvane::platform {

FileHandle::FileHandle(FileHandle&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    (void)close();
    native_ = std::exchange(other.native_, kNone);
  }
  return *this;
}

#ifdef _WIN32
int FileHandle::writeAll(ByteView data) {
  for (std::size_t done = 0; done < data.size();) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(static_cast<HANDLE>(native_), data.data() + done, want, &wrote, nullptr)) {
      return static_cast<int>(GetLastError());
    }
    if (wrote == 0) return ERROR_WRITE_FAULT;
    done += wrote;
  }
  return 0;
}

int FileHandle::close() {
  if (!isOpen()) return 0;
  return CloseHandle(static_cast<HANDLE>(std::exchange(native_, kNone))) ? 0 : static_cast<int>(GetLastError());
}
#else
int FileHandle::writeAll(ByteView data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t wrote = ::write(native_, data.data() + done, std::min<std::size_t>(data.size() - done, 1u << 30));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? errno : EIO;
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

int FileHandle::close() {
  if (!isOpen()) return 0;
  return ::close(std::exchange(native_, kNone)) == 0 ? 0 : errno;
}
#endif

}  // namespace zarvane::platform
