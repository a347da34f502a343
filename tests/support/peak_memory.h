// Test helper: the process's peak resident memory, where the system keeps it
// and lets it be reset (Linux); elsewhere nothing is measured.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace zarvane::testing {

// Starts a new peak from the memory in use now.
inline void resetPeakMemory() {
#ifdef __linux__
  std::ofstream("/proc/self/clear_refs") << "5";
#endif
}

// The peak since the last reset (or the start), in bytes.
inline std::optional<std::uint64_t> peakMemory() {
#ifdef __linux__
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;  // given in kB
  }
#endif
  return std::nullopt;
}

}  // namespace zarvane::testing
