// Wall-clock time as people read it.
#pragma once

#include <chrono>
#include <string>

namespace zarvane::platform {

// The local time of `when` in ISO 8601 with its offset from UTC, to the second:
// "2026-12-17T07:05:31+01:00" ("+00:00" for UTC).
std::string localTimestamp(std::chrono::system_clock::time_point when);

}  // namespace zarvane::platform
