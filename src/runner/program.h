// The program as its main runs it, so that another main (the test build's,
// which arms the fault seam first) runs the very same.
#pragma once

namespace zarvane::runner {

// Reads the command line (platform::commandLineArguments: on Windows the
// process's own, as the system gives it, whatever argv holds) and does what it
// asks; returns the exit code (exit_codes.h).
int runProgram(int argc, char** argv);

}  // namespace zarvane::runner
