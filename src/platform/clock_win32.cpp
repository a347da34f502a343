// Local time on Windows: _localtime64_s and _mkgmtime64.
#include <ctime>

#include "platform/native.h"

namespace zarvane::platform {

bool native::localTime(std::time_t seconds, std::tm& local, long& offset) {
  const __time64_t time = seconds;
  if (_localtime64_s(&local, &time) != 0) return false;
  // The local fields read as if they were UTC, less the instant itself.
  std::tm copy = local;
  offset = static_cast<long>(_mkgmtime64(&copy) - time);
  return true;
}

}  // namespace zarvane::platform
