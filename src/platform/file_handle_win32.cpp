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

int FileHandle::close() {
  if (!isOpen()) return 0;
  return CloseHandle(static_cast<HANDLE>(std::exchange(native_, kNone))) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace zarvane::platform
