// zarvane: keeps the workbooks of the task file's source folders locked in their
// destination folders. Without arguments it runs until it is asked to stop;
// `zarvane --help` lists the flags.
#include "runner/program.h"

int main(int argc, char** argv) { return zarvane::runner::runProgram(argc, argv); }
