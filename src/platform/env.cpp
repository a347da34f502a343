#include "platform/env.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/utf.h"
#include "platform/path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zarvane::platform {

#ifdef _WIN32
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
#else
std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}
#endif

std::string currentFolder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  return ec ? std::string() : fromPath(folder);
}

}  // namespace zarvane::platform
