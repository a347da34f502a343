// The environment on Windows: the UTF-16 variables, as UTF-8.
#include "platform/env.h"

#include <windows.h>

#include "base/utf.h"
#include "platform/fs.h"
#include "platform/win32.h"

namespace zarvane::platform {

std::string getEnv(const char* name) {
  const std::u16string wideName = utf8ToUtf16(name);
  const wchar_t* key = reinterpret_cast<const wchar_t*>(wideName.c_str());
  const DWORD needed = GetEnvironmentVariableW(key, nullptr, 0);
  if (needed == 0) return {};
  std::u16string value(needed, u'\0');
  const DWORD got = GetEnvironmentVariableW(key, reinterpret_cast<wchar_t*>(value.data()), needed);
  value.resize(got < needed ? got : 0);
  return utf16ToUtf8(value);
}

Status enterFolder(std::string_view path) {
  if (!SetCurrentDirectoryW(win32Path(path).c_str())) {
    return fail(fileSystemError("enter", path, static_cast<int>(GetLastError())));
  }
  return {};
}

}  // namespace zarvane::platform
