// The environment on POSIX: getenv(3).
#include "platform/env.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "platform/fs.h"

namespace zarvane::platform {

std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

Status enterFolder(std::string_view path) {
  if (::chdir(std::string(path).c_str()) != 0) return fail(fileSystemError("enter", path, errno));
  return {};
}

}  // namespace zarvane::platform
