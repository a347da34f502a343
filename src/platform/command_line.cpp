#include "platform/command_line.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "base/utf.h"
#endif

namespace zarvane::platform {

#ifdef _WIN32
Result<std::vector<std::string>> commandLineArguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) {
    return fail("cannot read the command line: error " + std::to_string(GetLastError()));
  }
  Result<std::vector<std::string>> result;
  try {
    for (int i = 1; i < count; ++i) {
      result->push_back(
          utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(arguments[i]), std::wcslen(arguments[i]))));
    }
  } catch (...) {
    result = fail(currentExceptionError());
  }
  LocalFree(arguments);
  return result;
}
#else
Result<std::vector<std::string>> commandLineArguments(int argc, char** argv) {
  try {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  } catch (...) {
    return fail(currentExceptionError());
  }
}
#endif

}  // namespace zarvane::platform
