// The process environment.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zarvane::platform {

// The variable's value as UTF-8; an unset variable reads as empty.
std::string getEnv(const char* name);

// The working directory as UTF-8; empty when it cannot be told.
std::string currentFolder();

// Makes `path` the working directory (on Windows in the long-path form, so
// that a folder beyond MAX_PATH can be entered too).
Status enterFolder(std::string_view path);

}  // namespace zarvane::platform
