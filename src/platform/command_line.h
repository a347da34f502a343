// The program's command line.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zarvane::platform {

// The arguments after the program's own name, as UTF-8. On Windows they are
// read from the process's UTF-16 command line and `argv` is not used: it holds
// them in the ANSI code page, where a character outside it is already lost.
Result<std::vector<std::string>> commandLineArguments(int argc, char** argv);

}  // namespace zarvane::platform
