/*
 * Checks how passwordBytes turns a UTF-8 password into the UTF-16 bytes that the key derivations
 * take. The first test compares exact bytes, including those for malformed input. The second
 * probes the length limit from both sides, with `repeat` building passwords of just the right
 * size.
 */
#include "crypt/password.h"

#include <gtest/gtest.h>

namespace zarvane::crypt {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

TEST(PasswordBytes, IsUtf16LittleEndianWithoutMarkOrTerminator) {
  struct Case {
    std::string password;
    Bytes expected;
  };
  // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00, each stored low byte first.
  const Case cases[] = {
      {"Ab", {'A', 0, 'b', 0}},
      {"\xE4\xB8\xAD", {0x2D, 0x4E}},                   // U+4E2D
      {"\xF0\x9F\x98\x80", {0x3D, 0xD8, 0x00, 0xDE}},   // U+1F600 as a surrogate pair
      {"a\xFF\xC3", {'a', 0, 0xFD, 0xFF, 0xFD, 0xFF}},  // U+FFFD per invalid byte
  };
  for (const Case& c : cases) {
    auto bytes = passwordBytes(c.password);
    ASSERT_TRUE(bytes) << c.password;
    EXPECT_EQ(*bytes, c.expected) << c.password;
  }
}

TEST(PasswordBytes, AcceptsOneTo255CodeUnits) {
  struct Case {
    const char* what;
    std::string password;
    bool valid;
  };
  // The limit counts UTF-16 units, not characters or input bytes: 127 pairs and one more make 255
  // units and pass, while 128 pairs make 256 and fail.
  const Case cases[] = {
      {"empty", "", false},
      {"one unit", "x", true},
      {"255 BMP characters", repeat("\xE4\xB8\xAD", 255), true},
      {"256 BMP characters", repeat("\xE4\xB8\xAD", 256), false},
      {"127 surrogate pairs and one more unit", repeat("\xF0\x9F\x98\x80", 127) + "x", true},
      {"128 surrogate pairs: 256 units", repeat("\xF0\x9F\x98\x80", 128), false},
      {"255 invalid bytes", std::string(255, '\xFF'), true},
      {"256 invalid bytes", std::string(256, '\xFF'), false},
  };
  for (const Case& c : cases) {
    auto bytes = passwordBytes(c.password);
    EXPECT_EQ(bytes.has_value(), c.valid) << c.what;
    if (!c.valid && !bytes) {
      EXPECT_EQ(bytes.error().message(), "password length invalid") << c.what;
    }
  }
}

}  // namespace
}  // namespace zarvane::crypt
