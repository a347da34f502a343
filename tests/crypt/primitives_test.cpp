// Known answers for the crypto backend; every backend must pass them unchanged.
#include "crypt/primitives.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "crypt/hex.h"

namespace zarvane::crypt {
namespace {

using test::fromHex;
using test::toBytes;

AesKey fipsKey() { return test::arrayFromHex<AesKey>("000102030405060708090a0b0c0d0e0f"); }

TEST(Aes128Ecb, EncryptsTheFips197Example) {
  auto aes = Aes128Ecb::create(fipsKey());
  ASSERT_TRUE(aes) << aes.error().message();
  const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
  Bytes out(16);
  aes->encryptBlocks(plain.data(), out.data(), 1);
  EXPECT_EQ(out, fromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
}

TEST(Aes128Ecb, EncryptsManyBlocksInPlaceEachOnItsOwn) {
  auto aes = Aes128Ecb::create(fipsKey());
  ASSERT_TRUE(aes);
  // Identical plaintext blocks give identical ciphertext blocks: no chaining.
  const Bytes block = fromHex("00112233445566778899aabbccddeeff");
  Bytes buffer;
  for (int i = 0; i < 1000; ++i) buffer.insert(buffer.end(), block.begin(), block.end());
  aes->encryptBlocks(buffer.data(), buffer.data(), 1000);
  const Bytes expected = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin() + 16 * i)) << "block " << i;
  }
}

TEST(Sha1, HashesKnownMessages) {
  auto sha1 = Sha1::create();
  ASSERT_TRUE(sha1) << sha1.error().message();
  EXPECT_EQ(toBytes(sha1->finish()), fromHex("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
  const std::string_view abc = "abc";
  sha1->update({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()});
  EXPECT_EQ(toBytes(sha1->finish()), fromHex("a9993e364706816aba3e25717850c26c9cd0d89d"));
  // Finishing starts afresh: the same message again, now in pieces across blocks.
  const Bytes a(1000, 'a');
  for (int i = 0; i < 1000; ++i) sha1->update(a);
  EXPECT_EQ(toBytes(sha1->finish()), fromHex("34aa973cd4c4daa4f61eeb2bdbad27316534016f"));
}

TEST(SecureRandom, DrawsFreshBytes) {
  std::array<std::uint8_t, 32> first{}, second{};
  ASSERT_TRUE(secureRandom(first));
  ASSERT_TRUE(secureRandom(second));
  EXPECT_NE(first, second);
  EXPECT_NE(first, decltype(first){});
}

}  // namespace
}  // namespace zarvane::crypt
