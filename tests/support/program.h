// The real program in end-to-end tests: where the build put it, how long to
// wait for it, started in a folder of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zarvane::testing {

// How long a test waits for the program: sanitised builds and emulated Windows
// start slowly.
inline constexpr std::chrono::seconds kPatience{90};

// The program under test (ZARVANE_PROGRAM), and the same program with its fault
// seam armed from the environment (ZARVANE_FAULT_SEAM_PROGRAM, fault_seam_main.cpp).
std::string programPath();
std::string faultSeamProgramPath();

// Starts `program` (no arguments) in `workDir` with those variables set, as
// ChildProcess::start does; a program that has not been built or a start that
// fails fails the test and gives nothing.
std::optional<ChildProcess> startProgram(const std::string& program, const std::string& workDir,
                                         const ChildProcess::Variables& variables, std::uint64_t fileSizeLimit = 0);

// Whether `relative` exists below `dir`.
bool exists(const TempDir& dir, std::string_view relative);

}  // namespace zarvane::testing
