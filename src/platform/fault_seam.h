// Test seam: faults that the program itself never causes, so that tests can
// show each one caught: bytes of an output spoiled after the program handed
// them to the file system (as a failing disk, a share or a filter driver might),
// and an engine that gives a wrong answer to its check at start-up. Nothing in
// the shipped program arms it: no input, flag or environment variable reaches
// it. Tests arm it in their own process; the test-only executable
// zarvane_fault_seam (tests/end_to_end) arms it from its own main.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace zarvane::platform::fault {

// Bytes inverted in an output that is spoiled.
inline constexpr std::size_t kSpoiledBytes = 64;

// The next `outputs` output files (platform::OutputFile) each get kSpoiledBytes
// inverted from `offset` on, or, for a file that ends before it, its last bytes.
void spoilOutputs(std::uint64_t offset, int outputs);
// The named engine's answer to its check at start-up is spoiled until disarm().
void spoilAnswerOf(std::string_view engine);
// Ends every fault armed above.
void disarm();

// For OutputFile: whether the output being written is to be spoiled, and where.
struct OutputSpoil {
  bool armed = false;
  std::uint64_t offset = 0;
};
OutputSpoil takeOutputSpoil();
// Inverts the bytes of data (which lies at `at` in its file) that fall in the
// spoiled range from offset; returns whether any did.
bool spoil(Bytes& data, std::uint64_t at, std::uint64_t offset);

// For the engines' checks: whether the engine of that name is to answer wrongly.
bool answerSpoiled(std::string_view engine);

}  // namespace zarvane::platform::fault
