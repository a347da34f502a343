// Temporary files on Windows: in the user's temporary folder, deleted on close.
#include "platform/temp_file.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "base/utf.h"
#include "platform/fs.h"

namespace zarvane::platform {

namespace {
std::string narrow(const std::wstring& text) {
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
}  // namespace

Result<TempFile> TempFile::create() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) {
    return fail(fileSystemError("open", "temporary folder", static_cast<int>(GetLastError())));
  }
  // GetTempFileNameW reserves a fresh name by creating the file; it is reopened
  // exclusively with delete-on-close, so no one else can hold it and it vanishes
  // with the handle. The per-user temporary folder keeps others out.
  wchar_t name[MAX_PATH + 1];
  if (GetTempFileNameW(folder, L"zrv", 0, name) == 0) {
    return fail(fileSystemError("open", narrow(folder), static_cast<int>(GetLastError())));
  }
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int code = static_cast<int>(GetLastError());
    DeleteFileW(name);
    return fail(fileSystemError("open", narrow(name), code));
  }
  return TempFile(FileHandle(handle));
}

Result<std::uint64_t> TempFile::append(ByteView data) {
  const std::uint64_t start = size_;
  std::size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED at{};
    const std::uint64_t offset = size_;
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(static_cast<HANDLE>(file_.native()), data.data() + done, want, &wrote, &at)) {
      return fail(fileSystemError("write", "temporary file", static_cast<int>(GetLastError())));
    }
    done += wrote;
    size_ += wrote;
  }
  return start;
}

}  // namespace zarvane::platform
