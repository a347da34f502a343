// Console output on Windows: UTF-16 to a console, the UTF-8 bytes elsewhere.
#include "platform/console.h"

#include <windows.h>

#include <algorithm>

#include "base/utf.h"

namespace zarvane::platform {
namespace {

void writeTo(DWORD stream, std::string_view utf8) {
  HANDLE out = GetStdHandle(stream);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::u16string units = utf8ToUtf16(utf8);
    std::size_t done = 0;
    while (done < units.size()) {
      DWORD wrote = 0;
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(units.size() - done, 8192));
      // A surrogate pair split over two calls shows as two unknown characters.
      if (want > 1 && done + want < units.size() && units[done + want - 1] >= 0xD800 &&
          units[done + want - 1] <= 0xDBFF) {
        --want;
      }
      if (!WriteConsoleW(out, reinterpret_cast<const wchar_t*>(units.data()) + done, want, &wrote, nullptr) ||
          wrote == 0) {
        return;
      }
      done += wrote;
    }
    return;
  }
  std::size_t done = 0;
  while (done < utf8.size()) {
    DWORD wrote = 0;
    if (!WriteFile(out, utf8.data() + done, static_cast<DWORD>(utf8.size() - done), &wrote, nullptr) || wrote == 0) {
      return;
    }
    done += wrote;
  }
}

}  // namespace

void writeStdout(std::string_view utf8) { writeTo(STD_OUTPUT_HANDLE, utf8); }
void writeStderr(std::string_view utf8) { writeTo(STD_ERROR_HANDLE, utf8); }

bool stdoutIsConsole() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode);
}

}  // namespace zarvane::platform
