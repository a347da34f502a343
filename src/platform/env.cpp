#include "platform/env.h"

#include <filesystem>
#include <system_error>

#include "platform/path.h"

namespace zarvane::platform {

std::string currentFolder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  return ec ? std::string() : fromPath(folder);
}

}  // namespace zarvane::platform
