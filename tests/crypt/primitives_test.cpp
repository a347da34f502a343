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
  ASSERT_TRUE(aes->encryptBlocks(plain.data(), out.data(), 1));
  EXPECT_EQ(out, fromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
}

TEST(Aes128Ecb, EncryptsManyBlocksInPlaceEachOnItsOwn) {
  auto aes = Aes128Ecb::create(fipsKey());
  ASSERT_TRUE(aes);
  // Identical plaintext blocks give identical ciphertext blocks: no chaining.
  const Bytes block = fromHex("00112233445566778899aabbccddeeff");
  Bytes buffer;
  for (int i = 0; i < 1000; ++i) buffer.insert(buffer.end(), block.begin(), block.end());
  ASSERT_TRUE(aes->encryptBlocks(buffer.data(), buffer.data(), 1000));
  const Bytes expected = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin() + 16 * i)) << "block " << i;
  }
}

Bytes digestOf(Sha1& sha1) {
  auto digest = sha1.finish();
  EXPECT_TRUE(digest) << digest.error().message();
  return digest ? toBytes(*digest) : Bytes{};
}

TEST(Sha1, HashesKnownMessages) {
  auto sha1 = Sha1::create();
  ASSERT_TRUE(sha1) << sha1.error().message();
  EXPECT_EQ(digestOf(*sha1), fromHex("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
  const std::string_view abc = "abc";
  ASSERT_TRUE(sha1->update({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}));
  EXPECT_EQ(digestOf(*sha1), fromHex("a9993e364706816aba3e25717850c26c9cd0d89d"));
  // Finishing starts afresh: the same message again, now in pieces across blocks.
  const Bytes a(1000, 'a');
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(sha1->update(a));
  EXPECT_EQ(digestOf(*sha1), fromHex("34aa973cd4c4daa4f61eeb2bdbad27316534016f"));
}

TEST(Sha1, DigestOfOnePaddedBlockEqualsTheWholeHash) {
  auto sha1 = Sha1::create();
  ASSERT_TRUE(sha1) << sha1.error().message();
  struct Case {
    std::string_view message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 55 bytes: the longest message whose padding fits its block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnop", "47b172810795699fe739197d1a1f5960700242f1"},
  };
  for (const Case& c : cases) {
    Sha1Block block{};
    std::copy(c.message.begin(), c.message.end(), block.begin());
    padSha1Block(block, c.message.size());
    EXPECT_EQ(toBytes(sha1->digestOfBlock(block)), fromHex(c.digest)) << c.message;
  }
  // The update/finish message in progress is untouched by it.
  const std::string_view abc = "abc";
  ASSERT_TRUE(sha1->update({reinterpret_cast<const std::uint8_t*>(abc.data()), 1}));
  Sha1Block block{};
  padSha1Block(block, 0);
  (void)sha1->digestOfBlock(block);
  ASSERT_TRUE(sha1->update({reinterpret_cast<const std::uint8_t*>(abc.data()) + 1, 2}));
  EXPECT_EQ(digestOf(*sha1), fromHex("a9993e364706816aba3e25717850c26c9cd0d89d"));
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
