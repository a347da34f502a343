// The read-back of a protected file for both encryptions: what the encryptors
// write decrypts to the package whatever the pieces, and each thing a spoiled
// file or a wrong key can get wrong is named.
#include "crypt/decrypt_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cfb/compound_reader.h"
#include "crypt/encrypt_package.h"

namespace zarvane::crypt {
namespace {

constexpr std::string_view kPassword = "Kite847";

Bytes package(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

struct Streams {
  Bytes info;
  Bytes encrypted;
};

// The protected file of plain under key, as its two streams.
Streams encrypt(const Bytes& plain, const OutputKey& key) {
  Bytes file;
  auto encryptor = PackageEncryptor::start(plain.size(), key, appendTo(file));
  EXPECT_TRUE(encryptor.has_value());
  EXPECT_TRUE(encryptor->write(plain).has_value());
  EXPECT_TRUE(encryptor->finish().has_value());
  auto compound = cfb::CompoundFile::open(file);
  EXPECT_TRUE(compound.has_value());
  return {*compound->readRootStream("EncryptionInfo"), *compound->readRootStream("EncryptedPackage")};
}

// The package read back from the streams, fed in pieces of `step` bytes.
Result<Bytes> readBack(const Streams& streams, const OutputKey& key, std::size_t step) {
  Bytes plain;
  auto decryptor = PackageDecryptor::start(streams.info, key, appendTo(plain));
  if (!decryptor) return fail(decryptor.error());
  for (std::size_t at = 0; at < streams.encrypted.size(); at += step) {
    const ByteView piece = ByteView(streams.encrypted).subspan(at, std::min(step, streams.encrypted.size() - at));
    if (auto written = decryptor->write(piece); !written) return fail(written.error());
  }
  if (auto done = decryptor->finish(); !done) return fail(done.error());
  return plain;
}

const OutputKey& keyOf(bool agile) {
  static const OutputKey standard = *makeFileKey(kPassword);
  static const OutputKey agileKey = *makeAgileFileKey(kPassword);
  return agile ? agileKey : standard;
}

class DecryptPackageTest : public ::testing::TestWithParam<bool> {};

TEST_P(DecryptPackageTest, WrittenPackagesReadBackWhateverThePieces) {
  const OutputKey& key = keyOf(GetParam());
  // In the mini stream, one block short of a segment, ragged, several MiB.
  for (const std::size_t size : {1u, 100u, 4080u, 4095u, 10001u, 3u << 20}) {
    const Bytes plain = package(size);
    const Streams streams = encrypt(plain, key);
    for (const std::size_t step : {std::size_t{1}, std::size_t{4097}, streams.encrypted.size()}) {
      if (size > 100000 && step == 1) continue;
      SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(step));
      const auto back = readBack(streams, key, step);
      ASSERT_TRUE(back.has_value()) << back.error().message();
      EXPECT_EQ(*back, plain);
    }
  }
}

TEST_P(DecryptPackageTest, SpoiledFilesAndOtherKeysAreNamed) {
  const bool agile = GetParam();
  const OutputKey& key = keyOf(agile);
  const Bytes plain = package(20001);  // ragged: the last block holds padding
  const Streams good = encrypt(plain, key);
  // An offset inside EncryptionInfo's encrypted verifier: Standard's binary
  // field, or Agile's base64 text (a letter swapped for another letter).
  const std::string info(good.info.begin(), good.info.end());
  const std::size_t verifierAt =
      agile ? info.find("encryptedVerifierHashInput=\"") + std::string("encryptedVerifierHashInput=\"").size() : 196;
  struct Case {
    const char* what;
    void (*spoil)(Streams&, std::size_t);
    const char* agileMessage;     // the start of the failure's text
    const char* standardMessage;  // nothing: the decryption cannot tell; the package differs
  };
  const Case cases[] = {
      {"verifier",
       [](Streams& s, std::size_t at) {
         s.info[at] = s.info[at] == 'A' ? 'B' : (s.info[at] ^ 0x01) == '"' ? 'C' : 'A';
       },
       "the stored verifier does not check out", "the stored verifier does not check out"},
      {"a fixed field", [](Streams& s, std::size_t) { s.info[2] ^= 0x01; }, "EncryptionInfo differs at byte 2",
       "EncryptionInfo differs at byte 2"},
      {"package data", [](Streams& s, std::size_t) { s.encrypted[9000] ^= 0x20; }, "the package's HMAC", nullptr},
      {"the padding", [](Streams& s, std::size_t) { s.encrypted.back() ^= 0x01; }, "the padding after the package",
       "the padding after the package"},
      {"cut short", [](Streams& s, std::size_t) { s.encrypted.resize(s.encrypted.size() - 16); },
       "EncryptedPackage is shorter", "EncryptedPackage is shorter"},
      {"the size field", [](Streams& s, std::size_t) { s.encrypted[0] -= 16; }, "EncryptedPackage is longer",
       "EncryptedPackage is longer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Streams spoiled = good;
    c.spoil(spoiled, verifierAt);
    const auto back = readBack(spoiled, key, 4096);
    const char* expected = agile ? c.agileMessage : c.standardMessage;
    if (expected == nullptr) {
      ASSERT_TRUE(back.has_value());
      EXPECT_NE(*back, plain);
      continue;
    }
    ASSERT_FALSE(back.has_value());
    EXPECT_TRUE(back.error().message().starts_with(expected)) << back.error().message();
  }
  // Another file's key of the same password: its salt is not this file's.
  const OutputKey other = agile ? OutputKey(*makeAgileFileKey(kPassword)) : OutputKey(*makeFileKey(kPassword));
  const auto back = readBack(good, other, 4096);
  ASSERT_FALSE(back.has_value());
  EXPECT_NE(back.error().message().find("salt"), std::string::npos) << back.error().message();
}

// A source's stream is held to less: another writer may pad the stream past
// its last block (to a sector, a segment) and fill the last block's padding
// with anything. (The HMAC, where there is one, covers every byte: the
// sources' tests have it.)
TEST_P(DecryptPackageTest, ASourcesStreamMayRunPastItsLastBlock) {
  const bool agile = GetParam();
  const OutputKey& key = keyOf(agile);
  PackageKey packageKey;
  if (agile) {
    const AgileFileKey& k = std::get<AgileFileKey>(key);
    packageKey.agile = true;
    packageKey.key.assign(k.packageKey.begin(), k.packageKey.end());
    packageKey.keyDataSalt.assign(k.keyDataSalt.begin(), k.keyDataSalt.end());
  } else {
    const FileKey& k = std::get<FileKey>(key);
    packageKey.key.assign(k.key.begin(), k.key.end());
  }
  // 20,001 bytes whose last block is padded with 0xEE, not zeros: the package
  // and its padding encrypted whole, the size field then set to the package.
  const Bytes plain = package(20001);
  Bytes withPadding = plain;
  withPadding.resize(20016, 0xEE);
  Streams streams = encrypt(withPadding, key);
  storeU64(streams.encrypted.data(), plain.size());
  const Streams exact = streams;
  streams.encrypted.insert(streams.encrypted.end(), 4096, 0xA5);

  Bytes back;
  auto decryptor = PackageDecryptor::start(packageKey, appendTo(back), StreamFit::kAnyWriter);
  ASSERT_TRUE(decryptor);
  for (std::size_t at = 0; at < streams.encrypted.size(); at += 4000) {
    const std::size_t size = std::min<std::size_t>(4000, streams.encrypted.size() - at);
    ASSERT_TRUE(decryptor->write(ByteView(streams.encrypted).subspan(at, size)));
  }
  ASSERT_TRUE(decryptor->finish());
  EXPECT_EQ(back, plain);

  // As written, neither may be.
  Bytes strict;
  decryptor = PackageDecryptor::start(packageKey, appendTo(strict), StreamFit::kAsWritten);
  ASSERT_TRUE(decryptor);
  const Status padding = decryptor->write(exact.encrypted);
  ASSERT_FALSE(padding);
  EXPECT_EQ(padding.error().message(), "the padding after the package is not zero");
  EXPECT_EQ(padding.error().kind(), ErrorKind::kContent);
  decryptor = PackageDecryptor::start(packageKey, appendTo(strict), StreamFit::kAsWritten);
  const Status longer = decryptor->write(streams.encrypted);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().message(), "EncryptedPackage is longer than its size field says");
}

INSTANTIATE_TEST_SUITE_P(BothEncryptions, DecryptPackageTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Agile" : "Standard"; });

}  // namespace
}  // namespace zarvane::crypt
