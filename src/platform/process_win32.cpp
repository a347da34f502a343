// How Windows runs the process: its environment, command line, console, local
// time, stop requests and memory advice, one section per header; the service
// has service_win32.cpp. process_posix.cpp is its POSIX counterpart; what both
// share is in process.cpp.
// windows.h first: shellapi.h builds on it.
#include <windows.h>

#include <shellapi.h>

#include <ctime>

#include <algorithm>
#include <atomic>
#include <cwchar>

#include "base/utf.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/native.h"
#include "platform/stop_request.h"
#include "platform/win32.h"

namespace zarvane::platform {

// ==== The environment (env.h) ================================================
// The environment on Windows: the UTF-16 variables, as UTF-8.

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

// ==== The command line (command_line.h) ======================================
// The command line on Windows: the process's UTF-16 command line, split as the
// C runtime would, turned into UTF-8.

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

// ==== The console (console.h) ================================================
// Console output on Windows: UTF-16 to a console, the UTF-8 bytes elsewhere.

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

// ==== The clock (clock.h) ====================================================
// Local time on Windows: _localtime64_s and _mkgmtime64.

bool native::localTime(std::time_t seconds, std::tm& local, long& offset) {
  const __time64_t time = seconds;
  if (_localtime64_s(&local, &time) != 0) return false;
  // The local fields read as if they were UTC, less the instant itself.
  std::tm copy = local;
  offset = static_cast<long>(_mkgmtime64(&copy) - time);
  return true;
}

// ==== Stop requests (stop_request.h) =========================================
// Stop requests on Windows: a flag and an event that waiters wait on; the
// console's control events set both.

namespace {

std::atomic<HANDLE> wake{nullptr};  // a manual-reset event, once catchStopRequests made it

BOOL WINAPI onControl(DWORD type) {
  requestStop();
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  // The console closing, the user logging off, the system shutting down: the
  // process ends as soon as this returns, so it does not return; main's end
  // ends the process, or the system does when its grace has run out.
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

Status catchStopRequests(StopSources sources) {
  if (wake.load() == nullptr) {
    HANDLE event = CreateEventW(nullptr, TRUE, native::stopping.load() ? TRUE : FALSE, nullptr);
    if (event == nullptr) return fail("CreateEvent: error " + std::to_string(GetLastError()));
    wake.store(event);
    if (native::stopping.load()) SetEvent(event);  // a request that came meanwhile
  }
  if (sources == StopSources::kService) return {};
  if (!SetConsoleCtrlHandler(onControl, TRUE))
    return fail("SetConsoleCtrlHandler: error " + std::to_string(GetLastError()));
  return {};
}

void requestStop() noexcept {
  native::stopping.store(true);
  if (HANDLE event = wake.load()) SetEvent(event);
}

void native::waitForWake(std::chrono::milliseconds most) noexcept {
  // Without the event a request is seen within a tick.
  if (HANDLE event = wake.load()) {
    WaitForSingleObject(event, static_cast<DWORD>(most.count()));
  } else {
    Sleep(static_cast<DWORD>(std::min<long long>(most.count(), 10)));
  }
}

// ==== Memory (memory.h) ======================================================
// Memory advice on Windows: none. Large pages there need a privilege users do
// not hold.

void adviseFullWrite(std::span<std::uint8_t>) {}
void keepFreedHeapMemory() {}
void prepareHeapForWork() {}
void releaseFreeHeapMemory() {}

}  // namespace zarvane::platform
