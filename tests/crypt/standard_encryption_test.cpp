// The pieces of Standard Encryption: key derivation, block encryption and the
// "EncryptionInfo" stream, against vectors computed by other tools.
#include <gtest/gtest.h>

#include <algorithm>

#include "crypt/hex.h"
#include "crypt/password.h"
#include "crypt/standard/derive_key.h"
#include "crypt/standard/encrypt_blocks.h"
#include "crypt/standard/encryption_info.h"

namespace zarvane::crypt {
namespace {

using test::arrayFromHex;
using test::fromHex;
using test::toBytes;

// Each case takes the path a real password takes: passwordBytes turns the text into the bytes to
// hash, then deriveKey mixes them with the salt. A fault in either step changes the key.
TEST(DeriveKey, MatchesAnIndependentImplementation) {
  // Keys recorded from a Python hashlib implementation of the key generation.
  struct Case {
    std::string password;
    const char* salt;
    const char* key;
  };
  // The second password holds UTF-8 sequences of two, three and four bytes; the four-byte one lies
  // beyond 16 bits, so it needs a surrogate pair in UTF-16.
  const Case cases[] = {
      {"Kite847", "009e604a6e419cd6a010ed980eea3d8a", "7f58f929cad6ec0bb953c64194eada87"},
      {"p\xC3\xA4ss\xE4\xB8\xAD\xF0\x9F\x98\x80", "e88b9c1e6a4f5d0e3b2a7c8d9e0f1a2b",
       "f798e0934ff856c89478997090ec473f"},
  };
  for (const Case& c : cases) {
    auto password = passwordBytes(c.password);
    ASSERT_TRUE(password);
    auto key = deriveKey(*password, arrayFromHex<Salt>(c.salt));
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(toBytes(*key), fromHex(c.key)) << c.password;
  }
}

TEST(EncryptBlocks, PadsWithZerosToWholeBlocks) {
  const AesKey key = arrayFromHex<AesKey>("009e604a6e419cd6a010ed980eea3d8a");
  const Bytes fipsPlain = fromHex("00112233445566778899aabbccddeeff");
  const Bytes fipsCipher = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  struct Case {
    std::size_t length;
    std::size_t padded;
  };
  // Lengths on both sides of a block boundary: 0 stays empty, 15 grows to 16, 16 gains no extra
  // block, and 10001 grows to 10016 (626 blocks).
  for (const Case c : {Case{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {10000, 10000}, {10001, 10016}}) {
    Bytes data(c.length);
    // The cast wraps at 256, so i = 20 gives 260 - 256 = 4. Neighbouring blocks differ, and one
    // written in the other's place would show.
    for (std::size_t i = 0; i < c.length; ++i) data[i] = static_cast<std::uint8_t>(i * 13);
    auto encrypted = encryptBlocks(key, data);
    ASSERT_TRUE(encrypted);
    // Must stop the test on a mismatch: the loop below reads c.padded bytes from the result.
    ASSERT_EQ(encrypted->size(), c.padded) << c.length;
    // Explicit zero padding encrypts the same, block for block.
    Bytes padded = data;
    padded.resize(c.padded);
    for (std::size_t b = 0; b < c.padded; b += 16) {
      const auto begin = padded.begin() + static_cast<std::ptrdiff_t>(b);
      const Bytes block(begin, begin + 16);
      // A block encrypted alone must equal the same block inside the longer data, so no block may
      // depend on its position or on those before it.
      auto one = encryptBlocks(key, block);
      ASSERT_TRUE(std::equal(one->begin(), one->end(), encrypted->begin() + b)) << c.length << " block " << b;
    }
  }
  // The loop compares encryptBlocks only with itself; this known pair ties it to real AES-128.
  EXPECT_EQ(*encryptBlocks(key, fipsPlain), fipsCipher);
}

TEST(EncryptionInfo, LaysOutVersionHeaderAndVerifier) {
  // The three inputs count from 00 through 3f without a repeat, so a swapped, shifted or cut field
  // shows in the comparison.
  const EncryptionInfo info = buildEncryptionInfo(
      arrayFromHex<Salt>("009e604a6e419cd6a010ed980eea3d8a"),
      arrayFromHex<EncryptedVerifier>("101112131415161718191a1b1c1d1e1f"),
      arrayFromHex<EncryptedVerifierHash>("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"));
  // Recorded from the field table, packed by Python's struct module.
  const Bytes expected = fromHex(
      "0300020024000000a400000024000000000000000e66000004800000800000001800000000000000000000004d006900"
      "630072006f0073006f0066007400200045006e00680061006e006300650064002000520053004100200061006e006400"
      "20004100450053002000430072007900700074006f0067007200610070006800690063002000500072006f0076006900"
      "64006500720020002800500072006f0074006f0074007900700065002900000010000000000102030405060708090a0b"
      "0c0d0e0f101112131415161718191a1b1c1d1e1f14000000202122232425262728292a2b2c2d2e2f3031323334353637"
      "38393a3b3c3d3e3f");
  EXPECT_EQ(toBytes(info), expected);
}

}  // namespace
}  // namespace zarvane::crypt
