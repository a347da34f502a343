// Stop requests on Windows: a flag and an event that waiters wait on; the
// console's control events set both.
#include "platform/stop_request.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "platform/native.h"

namespace zarvane::platform {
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
  if (!SetConsoleCtrlHandler(onControl, TRUE)) return fail("SetConsoleCtrlHandler: error " + std::to_string(GetLastError()));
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

}  // namespace zarvane::platform
