#include "support/program.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/fs.h"

namespace zarvane::testing {

std::string programPath() { return programUnderTest(ZARVANE_PROGRAM); }

std::string faultSeamProgramPath() { return programUnderTest(ZARVANE_FAULT_SEAM_PROGRAM); }

std::optional<ChildProcess> startProgram(const std::string& program, const std::string& workDir,
                                         const ChildProcess::Variables& variables, std::uint64_t fileSizeLimit) {
  if (platform::pathState(program) != platform::PathState::kExists) {
    ADD_FAILURE() << "the program has not been built: " << program;
    return std::nullopt;
  }
  auto child = ChildProcess::start(program, workDir, variables, fileSizeLimit);
  if (!child) {
    ADD_FAILURE() << child.error().message();
    return std::nullopt;
  }
  return std::move(*child);
}

bool exists(const TempDir& dir, std::string_view relative) {
  return platform::pathState(dir.at(relative)) == platform::PathState::kExists;
}

}  // namespace zarvane::testing
