#include "platform/win32.h"

#include <windows.h>

#include <algorithm>

#include "base/utf.h"

namespace zarvane::platform {
namespace {

constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr DWORD kRenamePatienceMs = 1000;

}  // namespace

std::wstring win32Path(std::string_view utf8) {
  const std::u16string units = utf8ToUtf16(utf8);
  const std::wstring path(units.begin(), units.end());
  if (path.empty() || path.starts_with(kExtendedPrefix) || path.starts_with(kDevicePrefix)) return path;
  std::wstring full(path.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);  // the size asked for, terminator included
  }
  if (full.starts_with(kExtendedPrefix) || full.starts_with(kDevicePrefix)) return full;
  if (full.starts_with(L"\\\\")) return std::wstring(kExtendedPrefix) + L"UNC\\" + full.substr(2);
  return std::wstring(kExtendedPrefix) + full;
}

bool moveFileWaiting(const std::wstring& from, const std::wstring& to, unsigned long flags) {
  DWORD waited = 0;
  DWORD pause = 10;
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
    const DWORD code = GetLastError();
    if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) || waited >= kRenamePatienceMs) {
      SetLastError(code);
      return false;
    }
    Sleep(pause);
    waited += pause;
    pause = std::min<DWORD>(pause * 2, 200);
  }
}

}  // namespace zarvane::platform
