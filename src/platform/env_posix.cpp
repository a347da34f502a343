// The environment on POSIX: getenv(3).
#include "platform/env.h"

#include <cstdlib>

namespace zarvane::platform {

std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace zarvane::platform
