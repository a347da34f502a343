// The program with its fault seam armed from the environment, for the
// end-to-end tests alone; built beside the tests, never shipped. It runs the
// program itself (runner::runProgram, as the program's own main does):
//   ZARVANE_TEST_SPOIL_OUTPUTS  how many outputs to spoil after they are written
//   ZARVANE_TEST_SPOIL_AT       where in each (bytes from its start; 2048 unless set)
//   ZARVANE_TEST_WRONG_ENGINE   the engine whose answer to its check is spoiled
#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/fault_seam.h"
#include "runner/program.h"

int main(int argc, char** argv) {
  using namespace zarvane;
  std::optional<platform::fault::SpoiledOutputs> spoiledOutputs;
  if (const std::string outputs = platform::getEnv("ZARVANE_TEST_SPOIL_OUTPUTS"); !outputs.empty()) {
    const std::string at = platform::getEnv("ZARVANE_TEST_SPOIL_AT");
    spoiledOutputs.emplace(at.empty() ? 2048 : std::stoull(at), std::stoi(outputs));
  }
  std::optional<platform::fault::SpoiledAnswer> spoiledAnswer;
  if (const std::string engine = platform::getEnv("ZARVANE_TEST_WRONG_ENGINE"); !engine.empty()) {
    spoiledAnswer.emplace(engine);
  }
  return runner::runProgram(argc, argv);
}
