// File handles on Windows: HANDLEs.
#include "platform/file_handle.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace zarvane::platform {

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

int FileHandle::readAllAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  for (std::size_t done = 0; done < out.size();) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(native_), out.data() + done, want, &got, &at)) {
      const DWORD code = GetLastError();
      return code == ERROR_HANDLE_EOF ? kEndsEarly : static_cast<int>(code);
    }
    if (got == 0) return kEndsEarly;
    done += got;
  }
  return 0;
}

int FileHandle::close() {
  if (!isOpen()) return 0;
  return CloseHandle(static_cast<HANDLE>(std::exchange(native_, kNone))) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace zarvane::platform
