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

// One argument of a Windows command line, quoted so that CommandLineToArgvW
// and the C runtime read it back as it is: in double quotes, with a quote
// inside escaped and the backslashes before a quote (or before the closing
// one) doubled.
std::string quoteWindowsArgument(std::string_view argument);

}  // namespace zarvane::platform
