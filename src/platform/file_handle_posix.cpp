// File handles on POSIX: file descriptors.
#include "platform/file_handle.h"

#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace zarvane::platform {

int FileHandle::writeAll(ByteView data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t wrote = ::write(native_, data.data() + done, std::min<std::size_t>(data.size() - done, 1u << 30));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? errno : EIO;
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

int FileHandle::readAllAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t got = ::pread(native_, out.data() + done, std::min<std::size_t>(out.size() - done, 1u << 30),
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return kEndsEarly;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

int FileHandle::close() {
  if (!isOpen()) return 0;
  return ::close(std::exchange(native_, kNone)) == 0 ? 0 : errno;
}

}  // namespace zarvane::platform
