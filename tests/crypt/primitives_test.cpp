// Known answers for the crypto backend; every backend must pass them unchanged.
#include "crypt/primitives.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "crypt/hex.h"

namespace zarvane::crypt {
namespace {

using test::fromHex;
using test::toBytes;

// The same key as the 16-byte row below builds, so the many-block test can expect that row's
// ciphertext.
AesKey fipsKey() { return test::arrayFromHex<AesKey>("009e604a6e419cd6a010ed980eea3d8a"); }

// FIPS 197, appendix C: the same block under a 128-, 192- and 256-bit key,
// both ways.
TEST(AesEcb, EncryptsAndDecryptsTheFips197ExampleOfEachKeySize) {
  const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
  // Only the key's length is listed, because the example's keys all count up from zero; the loop
  // fills them, and the 24-byte key ends in 0x17.
  const std::pair<std::size_t, const char*> cases[] = {
      {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {32, "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& [keyBytes, cipher] : cases) {
    Bytes key(keyBytes);
    for (std::size_t i = 0; i < keyBytes; ++i) key[i] = static_cast<std::uint8_t>(i);
    // A cipher object works in one direction, encryption unless told otherwise, so a round trip
    // takes two.
    auto encryptor = AesEcb::create(key);
    auto decryptor = AesEcb::create(key, CipherDirection::kDecrypt);
    ASSERT_TRUE(encryptor && decryptor) << keyBytes;
    Bytes out(16), back(16);
    ASSERT_TRUE(encryptor->encryptBlocks(plain.data(), out.data(), 1));
    ASSERT_TRUE(decryptor->decryptBlocks(out.data(), back.data(), 1));
    EXPECT_EQ(out, fromHex(cipher)) << keyBytes;
    EXPECT_EQ(back, plain) << keyBytes;
  }
  // None of these is an AES key size: nothing, one byte short of 16, a length between 16 and 24,
  // and one byte past 32. Both modes must refuse them at creation, before any data is handled.
  for (const std::size_t keyBytes : {0u, 15u, 20u, 33u}) {
    EXPECT_FALSE(AesEcb::create(Bytes(keyBytes))) << keyBytes;
    EXPECT_FALSE(AesCbc::create(Bytes(keyBytes))) << keyBytes;
  }
}

TEST(AesEcb, EncryptsManyBlocksInPlaceEachOnItsOwn) {
  auto aes = AesEcb::create(fipsKey());
  ASSERT_TRUE(aes);
  // Identical plaintext blocks give identical ciphertext blocks: no chaining.
  const Bytes block = fromHex("00112233445566778899aabbccddeeff");
  Bytes buffer;
  for (int i = 0; i < 1000; ++i) buffer.insert(buffer.end(), block.begin(), block.end());
  // Input and output are the same buffer, which the call has to allow. The last argument counts
  // blocks, not bytes: 1000 blocks are 16000 bytes.
  ASSERT_TRUE(aes->encryptBlocks(buffer.data(), buffer.data(), 1000));
  const Bytes expected = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  for (int i = 0; i < 1000; ++i) {
    // Block i starts at byte 16 × i. ASSERT stops at the first mismatch, so a broken cipher does
    // not report a thousand blocks.
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin() + std::ptrdiff_t{16} * i)) << "block " << i;
  }
}

// Ends the message in progress and leaves the object ready for the next one. If finish fails, the
// empty result cannot equal a digest, so the caller's comparison fails as well without touching a
// missing value.
Bytes digestOf(Sha1& sha1) {
  auto digest = sha1.finish();
  EXPECT_TRUE(digest) << digest.error().message();
  return digest ? toBytes(*digest) : Bytes{};
}

TEST(Sha1, HashesKnownMessages) {
  auto sha1 = Sha1::create();
  ASSERT_TRUE(sha1) << sha1.error().message();
  // Finishing without any update gives the hash of the empty message.
  EXPECT_EQ(digestOf(*sha1), fromHex("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
  const std::string_view abc = "abc";
  ASSERT_TRUE(sha1->update({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}));
  EXPECT_EQ(digestOf(*sha1), fromHex("a9993e364706816aba3e25717850c26c9cd0d89d"));
  // Finishing starts afresh: the same message again, now in pieces across blocks.
  const Bytes a(1000, 'a');
  // A million bytes in all. 1000 is 15 × 64 + 40, so the pieces do not line up with SHA-1's
  // 64-byte blocks and the hash must carry a partial block from one update to the next.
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
  // Padding takes one marker byte and an eight-byte length, so a 64-byte block has room for 64 - 1
  // - 8 = 55 message bytes. A longer message cannot go through digestOfBlock as a single block.
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 55 bytes: the longest message whose padding fits its block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnop", "47b172810795699fe739197d1a1f5960700242f1"},
  };
  for (const Case& c : cases) {
    // The message is copied to the front of the block first; padSha1Block then completes the block
    // and needs the message length for that.
    Sha1Block block{};
    std::copy(c.message.begin(), c.message.end(), block.begin());
    padSha1Block(block, c.message.size());
    EXPECT_EQ(toBytes(sha1->digestOfBlock(block)), fromHex(c.digest)) << c.message;
  }
  // The update/finish message in progress is untouched by it.
  const std::string_view abc = "abc";
  // "a" goes in before the one-block digest and "bc" after it. If digestOfBlock shared state with
  // the running message, the final digest would not be that of "abc".
  ASSERT_TRUE(sha1->update({reinterpret_cast<const std::uint8_t*>(abc.data()), 1}));
  Sha1Block block{};
  padSha1Block(block, 0);
  (void)sha1->digestOfBlock(block);
  ASSERT_TRUE(sha1->update({reinterpret_cast<const std::uint8_t*>(abc.data()) + 1, 2}));
  EXPECT_EQ(digestOf(*sha1), fromHex("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

// NIST SP 800-38A, F.2.5 and F.2.6 (CBC-AES256).
const Aes256Key kSp80038aKey =
    test::arrayFromHex<Aes256Key>("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
// Shared by the CBC tests of all three key sizes, as is the plaintext below; only keys and
// ciphertexts differ between them.
const AesIv kSp80038aIv = test::arrayFromHex<AesIv>("009e604a6e419cd6a010ed980eea3d8a");
const Bytes kSp80038aPlain = fromHex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const Bytes kSp80038aCipher = fromHex(
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");

TEST(AesCbc, EncryptsAndDecryptsTheSp80038aExample) {
  auto encryptor = AesCbc::create(kSp80038aKey);
  ASSERT_TRUE(encryptor) << encryptor.error().message();
  // Room for the example's four blocks of 16 bytes.
  Bytes out(64);
  ASSERT_TRUE(encryptor->run(kSp80038aIv, kSp80038aPlain.data(), out.data(), 4));
  EXPECT_EQ(out, kSp80038aCipher);
  // Each run starts its chain afresh from its IV: the same run again, now in place.
  Bytes buffer = kSp80038aPlain;
  ASSERT_TRUE(encryptor->run(kSp80038aIv, buffer.data(), buffer.data(), 4));
  EXPECT_EQ(buffer, kSp80038aCipher);
  // The chain's second half on its own, from the first half's last block as the IV.
  ASSERT_TRUE(encryptor->run(test::arrayFromHex<AesIv>("9cfc4e967edb808d679f777bc6702c7d"), kSp80038aPlain.data() + 32,
                             out.data(), 2));
  // CBC mixes each plaintext block with the ciphertext block before it, so a run that starts from
  // ciphertext bytes 16 to 31 continues the chain. Only two blocks were written, so only the first
  // 32 bytes are compared; the rest of `out` is left from the first run.
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 32, kSp80038aCipher.begin() + 32));

  auto decryptor = AesCbc::create(kSp80038aKey, AesCbc::Direction::kDecrypt);
  ASSERT_TRUE(decryptor) << decryptor.error().message();
  // Undoes the in-place encryption above, again in place. Each ciphertext block is still needed to
  // decrypt the next one, so the cipher must not lose it when it overwrites the buffer.
  ASSERT_TRUE(decryptor->run(kSp80038aIv, buffer.data(), buffer.data(), 4));
  EXPECT_EQ(buffer, kSp80038aPlain);
}

// SP 800-38A, F.2.2 and F.2.4: CBC decryption under a 128- and a 192-bit key.
TEST(AesCbc, DecryptsTheSp80038aExamplesOfTheOtherKeySizes) {
  // The key's length alone selects the variant: 32 hex digits are 16 bytes, 48 are 24.
  const std::pair<const char*, const char*> cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac"
       "09120eca307586e1a7"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a571b242012fb7ae07fa9baac3df102e008b0e279885988"
       "81d920a9e64f5615cd"},
  };
  for (const auto& [key, cipher] : cases) {
    auto decryptor = AesCbc::create(fromHex(key), CipherDirection::kDecrypt);
    ASSERT_TRUE(decryptor) << key;
    Bytes buffer = fromHex(cipher);
    ASSERT_TRUE(decryptor->run(kSp80038aIv, buffer.data(), buffer.data(), 4));
    EXPECT_EQ(buffer, kSp80038aPlain) << key;
  }
}

Bytes digestOf(Sha512& sha512) {
  auto digest = sha512.finish();
  EXPECT_TRUE(digest) << digest.error().message();
  return digest ? toBytes(*digest) : Bytes{};
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// FIPS 180-2's examples, and a message as long as one block can take.
struct Sha512Case {
  std::string message;
  const char* digest;
};
// The lengths are 0, 3, 111 and 112 bytes. Other tests take the digest of "abc" from index 1, so
// that entry must keep its place.
const Sha512Case kSha512Cases[] = {
    {"",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd4741"
     "7a81a538327af927da3e"},
    {"abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
     "643ce80e2a9ac94fa54ca49f"},
    {std::string(111, 'x'),
     "9a2a120825c2319867758ec277924f6faa254968bf752046dacdd948d8ad299b10359fd04bfd7d3810b5fa1b"
     "16a294236138baff981cbb85248478053ac4d3dd"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd2654"
     "5e96e55b874be909"},
};

TEST(Sha512, HashesKnownMessagesWholeAndInPieces) {
  auto sha512 = Sha512::create();
  ASSERT_TRUE(sha512) << sha512.error().message();
  for (const Sha512Case& c : kSha512Cases) {
    // Whole first, then byte by byte through the same object, so a finish that left anything
    // behind would spoil the second digest. The empty message gets no update at all the second
    // time.
    ASSERT_TRUE(sha512->update(bytesOf(c.message)));
    EXPECT_EQ(digestOf(*sha512), fromHex(c.digest)) << c.message;
    // Finishing starts afresh: the same message again, a byte at a time.
    for (const char ch : c.message) ASSERT_TRUE(sha512->update(Bytes{static_cast<std::uint8_t>(ch)}));
    EXPECT_EQ(digestOf(*sha512), fromHex(c.digest)) << c.message;
  }
}

TEST(Sha512, DigestOfOnePaddedBlockEqualsTheWholeHash) {
  auto sha512 = Sha512::create();
  ASSERT_TRUE(sha512) << sha512.error().message();
  for (const Sha512Case& c : kSha512Cases) {
    // A 128-byte block must also hold the marker byte and a 16-byte length, which leaves 128 - 1 -
    // 16 = 111 for the message. The 112-byte case needs a second block and is skipped.
    if (c.message.size() > 111) continue;
    Sha512Block block{};
    std::copy(c.message.begin(), c.message.end(), block.begin());
    padSha512Block(block, c.message.size());
    EXPECT_EQ(toBytes(sha512->digestOfBlock(block)), fromHex(c.digest)) << c.message;
  }
  // The update/finish message in progress is untouched by it.
  ASSERT_TRUE(sha512->update(bytesOf("a")));
  // A separate block is digested between "a" and "bc", as in the SHA-1 test, and must not disturb
  // the running message.
  Sha512Block block{};
  padSha512Block(block, 0);
  (void)sha512->digestOfBlock(block);
  ASSERT_TRUE(sha512->update(bytesOf("bc")));
  EXPECT_EQ(digestOf(*sha512), fromHex(kSha512Cases[1].digest));
}

// Every hash a source may name, on FIPS 180's "abc", whole and a byte at a time.
TEST(Hash, HashesAbcWithEachAlgorithm) {
  // The digests are 20, 32, 48 and 64 bytes long, so one Hash type has to return results of
  // different sizes.
  const std::pair<HashAlgorithm, const char*> cases[] = {
      {HashAlgorithm::kSha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {HashAlgorithm::kSha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {HashAlgorithm::kSha384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {HashAlgorithm::kSha512, kSha512Cases[1].digest},
  };
  for (const auto& [algorithm, digest] : cases) {
    auto hash = Hash::create(algorithm);
    ASSERT_TRUE(hash) << hash.error().message();
    EXPECT_EQ(hash->algorithm(), algorithm);
    for (int round = 0; round < 2; ++round) {  // finishing starts afresh
      if (round == 0) {
        ASSERT_TRUE(hash->update(bytesOf("abc")));
      } else {
        for (const char c : std::string_view("abc")) ASSERT_TRUE(hash->update(Bytes{static_cast<std::uint8_t>(c)}));
      }
      const auto got = hash->finish();
      ASSERT_TRUE(got) << got.error().message();
      // Comparing Bytes compares lengths too, so the view must cover exactly the digest of the
      // chosen algorithm, with no unused bytes after it.
      EXPECT_EQ(Bytes(got->view().begin(), got->view().end()), fromHex(digest)) << digest;
    }
  }
}

// RFC 2202 and RFC 4231, test case 2, for every hash; test case 6 (a key
// longer than a block) for SHA-512.
TEST(Hmac, MatchesTheRfcExamples) {
  struct Case {
    const char* what;
    HashAlgorithm algorithm;
    Bytes key;
    std::string message;
    const char* mac;
  };
  const std::string jefe = "what do ya want for nothing?";
  // The last key has 131 bytes, more than SHA-512's 128-byte block, so HMAC must hash it before
  // use. The "Jefe" keys are shorter than a block and are used as they are.
  const Case cases[] = {
      {"SHA-1", HashAlgorithm::kSha1, bytesOf("Jefe"), jefe, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"SHA-256", HashAlgorithm::kSha256, bytesOf("Jefe"), jefe,
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"SHA-384", HashAlgorithm::kSha384, bytesOf("Jefe"), jefe,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
      {"SHA-512", HashAlgorithm::kSha512, bytesOf("Jefe"), jefe,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b"
       "4b636e070a38bce737"},
      {"SHA-512, a key longer than a block", HashAlgorithm::kSha512, Bytes(131, 0xaa),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0a"
       "ec8b915a985d786598"},
  };
  for (const Case& c : cases) {
    auto hmac = Hmac::create(c.algorithm, c.key);
    ASSERT_TRUE(hmac) << hmac.error().message();
    // In two pieces: the MAC is of the whole message.
    const Bytes message = bytesOf(c.message);
    // Splits "what do ya..." after "what ". first(5) requires at least five bytes, so a case with
    // a shorter message would need another split.
    ASSERT_TRUE(hmac->update(ByteView(message).first(5)));
    ASSERT_TRUE(hmac->update(ByteView(message).subspan(5)));
    auto mac = hmac->finish();
    ASSERT_TRUE(mac) << mac.error().message();
    EXPECT_EQ(Bytes(mac->view().begin(), mac->view().end()), fromHex(c.mac)) << c.what;
  }
}

TEST(SecureRandom, DrawsFreshBytes) {
  std::array<std::uint8_t, 32> first{}, second{};
  ASSERT_TRUE(secureRandom(first));
  ASSERT_TRUE(secureRandom(second));
  // Two honest draws of 32 bytes agree with a chance of 1 in 2^256, so equality here means that
  // the source repeats itself.
  EXPECT_NE(first, second);
  // Catches a secureRandom that reports success but leaves the zero-initialised array as it was.
  EXPECT_NE(first, decltype(first){});
}

}  // namespace
}  // namespace zarvane::crypt
