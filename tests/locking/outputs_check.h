// The tests' way to outputs_check.py: independent readers over locked outputs.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace zarvane::testing {

// Runs outputs_check.py with the password Kite847, its options (the Python
// script's own, such as "--encryption agile") and, where Apache POI and a JDK
// are installed, POI's check with its classes compiled in ZARVANE_POI_CACHE;
// its exit status, 0 when every file passed.
inline int runOutputsCheck(const std::string& options, const std::vector<std::string>& files) {
  std::string command = "/usr/bin/python3 '" ZARVANE_SOURCE_DIR "/tests/locking/outputs_check.py' Kite847 " + options;
  if (options.find("--encryption") != std::string::npos &&
      platform::pathState("/usr/share/java/poi.jar") == platform::PathState::kExists &&
      platform::pathState("/usr/bin/javac") == platform::PathState::kExists) {
    command += " --poi '" ZARVANE_POI_CACHE "'";
  }
  for (const std::string& file : files) command += " '" + file + "'";
  return std::system(command.c_str());
}

}  // namespace zarvane::testing
