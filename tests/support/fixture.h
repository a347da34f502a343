// The test fixtures under tests/fixtures, read whole.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/fs.h"

namespace zarvane::testing {

// The bytes of tests/fixtures/<relative> as a string; a fixture that cannot be
// read fails the test and gives "".
inline std::string fixtureText(std::string_view relative) {
  auto bytes = platform::readFile(std::string(ZARVANE_FIXTURE_DIR "/").append(relative));
  EXPECT_TRUE(bytes.has_value()) << relative;
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace zarvane::testing
