#include "platform/clock.h"

#include <cstdio>
#include <ctime>

#include "platform/native.h"

namespace zarvane::platform {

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

}  // namespace zarvane::platform
