// The process environment.
#pragma once

#include <string>

namespace zarvane::platform {

// The variable's value as UTF-8; an unset variable reads as empty.
std::string getEnv(const char* name);

}  // namespace zarvane::platform
