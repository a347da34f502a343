// The process environment.
#pragma once

#include <string>

namespace zarvane::platform {

// The variable's value as UTF-8; an unset variable reads as empty.
std::string getEnv(const char* name);

// The working directory as UTF-8; empty when it cannot be told.
std::string currentFolder();

}  // namespace zarvane::platform
