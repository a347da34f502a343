// Local time on POSIX: localtime_r(3) and its tm_gmtoff.
#include <ctime>

#include "platform/native.h"

namespace zarvane::platform {

bool native::localTime(std::time_t seconds, std::tm& local, long& offset) {
  if (localtime_r(&seconds, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  return true;
}

}  // namespace zarvane::platform
