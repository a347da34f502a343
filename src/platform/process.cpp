// What the process concerns of this folder share on every system, one section
// per header; process_posix.cpp and process_win32.cpp hold what differs.
#include <cstdio>
#include <ctime>

#include <filesystem>
#include <system_error>

#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/env.h"
#include "platform/native.h"
#include "platform/path.h"
#include "platform/stop_request.h"

namespace zarvane::platform {

// ==== The environment (env.h) ================================================

std::string currentFolder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  return ec ? std::string() : fromPath(folder);
}

// ==== The command line (command_line.h) ======================================

std::string quoteWindowsArgument(std::string_view argument) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

// ==== The clock (clock.h) ====================================================

std::string localTimestamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  long offset = 0;  // seconds east of UTC
  if (!native::localTime(seconds, local, offset)) return {};
  const char sign = offset < 0 ? '-' : '+';
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, minutes / 60, minutes % 60);
  return text;
}

// ==== Stop requests (stop_request.h) =========================================

namespace native {
std::atomic<bool> stopping{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}  // namespace native

bool stopRequested() noexcept { return native::stopping.load(); }

bool waitForStop(std::chrono::milliseconds timeout) noexcept {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (native::stopping.load()) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    native::waitForWake(std::min(left, std::chrono::milliseconds(60000)));
  }
}

}  // namespace zarvane::platform
