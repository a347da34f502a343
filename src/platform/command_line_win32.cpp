// The command line on Windows: the process's UTF-16 command line, split as the
// C runtime would, turned into UTF-8.
#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "base/utf.h"

namespace zarvane::platform {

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

}  // namespace zarvane::platform
