// Test seam: faults that the program itself never causes, so that tests can
// show each one caught: bytes of an output spoiled after the program handed
// them to the file system (as a failing disk, a share or a filter driver might),
// and an engine that gives a wrong answer to its check at start-up. Nothing in
// the shipped program arms it: no input, flag or environment variable reaches
// it. Tests arm it in their own process; the test-only executable
// zarvane_fault_seam (tests/end_to_end) arms it from its own main. Each fault is
// armed while a guard of its own lives, as crypt's seam arms a failing
// primitive (crypt/fault_injection.h); one of each at a time per process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace zarvane::platform::fault {

// Bytes inverted in an output that is spoiled.
inline constexpr std::size_t kSpoiledBytes = 64;

// While one lives, the next `outputs` output files (platform::OutputFile) each
// get kSpoiledBytes inverted from `offset` on, or, for a file that ends before
// it, its last bytes.
class SpoiledOutputs {
 public:
  SpoiledOutputs(std::uint64_t offset, int outputs);
  ~SpoiledOutputs();
  SpoiledOutputs(const SpoiledOutputs&) = delete;
  SpoiledOutputs& operator=(const SpoiledOutputs&) = delete;
};

// While one lives, the named engine's answer to its check at start-up is spoiled.
class SpoiledAnswer {
 public:
  explicit SpoiledAnswer(std::string_view engine);
  ~SpoiledAnswer();
  SpoiledAnswer(const SpoiledAnswer&) = delete;
  SpoiledAnswer& operator=(const SpoiledAnswer&) = delete;
};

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
// Whether the engine's answer is the known one, its first byte flipped first
// when the engine is to answer wrongly.
bool answerIs(std::string_view engine, ByteView answer, ByteView known);

}  // namespace zarvane::platform::fault
