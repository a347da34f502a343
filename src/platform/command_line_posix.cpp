// The command line on POSIX: argv as it is, already the bytes the user typed.
#include "platform/command_line.h"

namespace zarvane::platform {

Result<std::vector<std::string>> commandLineArguments(int argc, char** argv) {
  try {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  } catch (...) {
    return fail(currentExceptionError());
  }
}

}  // namespace zarvane::platform
