/*
 * Encrypts packages, takes the resulting compound files apart again and compares sizes, directory
 * and ciphertext with what the key derivation and block cipher give on their own. lockPackage does
 * the round trip for the content tests: encryptInPieces makes the file in one call or through
 * PackageEncryptor, and the probe returns its two streams. The remaining tests go at the limits:
 * the announced size, the password's length and the largest package. An encryptor is started with
 * the package's size, given exactly that many bytes and then finished. Agile appears only in the
 * size limit test.
 */
#include "crypt/encrypt_package.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cfb/compound_writer_probe.h"
#include "crypt/encrypted_file_writer.h"
#include "crypt/password.h"
#include "crypt/standard/derive_key.h"
#include "crypt/standard/encrypt_blocks.h"
#include "crypt/standard/file_key.h"

namespace zarvane::crypt {
namespace {

// The multiplication alone repeats every 256 bytes; the added quotient breaks that up. Bytes 0 and
// 256 are both 0, but byte 512 is 1, so swapped sectors would show.
Bytes package(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 509);
  return bytes;
}

// All three are empty after a failure in lockPackage, so tests assert the sizes before they read
// at an offset.
struct Locked {
  Bytes file;
  Bytes info;
  Bytes encryptedPackage;
};

// Whole (piece 0), or through the encryptor in pieces of that many bytes.
Result<Bytes> encryptInPieces(const Bytes& plain, std::string_view password, std::size_t piece) {
  // Zero must leave here, as the loop below would never advance with it.
  if (piece == 0) return encryptPackage(plain, Encryption::kStandard, password);
  const auto key = makeFileKey(password);
  if (!key) return fail(key.error());
  Bytes file;
  auto encryptor = PackageEncryptor::start(plain.size(), *key, appendTo(file));
  if (!encryptor) return fail(encryptor.error());
  // An empty package makes no write at all and goes straight to finish.
  for (std::size_t at = 0; at < plain.size(); at += piece) {
    if (auto written = encryptor->write(ByteView(plain).subspan(at, std::min(piece, plain.size() - at))); !written) {
      return fail(written.error());
    }
  }
  if (auto finished = encryptor->finish(); !finished) return fail(finished.error());
  // The size foretold from the package's length alone must be what the sink really received.
  EXPECT_EQ(file.size(), PackageEncryptor::fileSize(Encryption::kStandard, plain.size()));
  return file;
}

Locked lockPackage(const Bytes& plain, std::string_view password, std::size_t piece = 0) {
  auto file = encryptInPieces(plain, password, piece);
  EXPECT_TRUE(file) << file.error().message();
  if (!file) return {};
  auto probed = cfb::probe::read(*file);
  EXPECT_TRUE(probed) << probed.error().message();
  if (!probed) return {};
  std::vector<std::string> names;
  for (const auto& [name, data] : probed->streams) names.push_back(name);
  // Here the names are in alphabetical order. The compound file's directory sorts by length first,
  // so EncryptionInfo with 14 letters precedes EncryptedPackage with 16; entry 0 is the root.
  EXPECT_EQ(names, (std::vector<std::string>{"EncryptedPackage", "EncryptionInfo"}));
  EXPECT_EQ(probed->entries[1].name, "EncryptionInfo");  // the shorter name first
  return {*file, probed->streams["EncryptionInfo"], probed->streams["EncryptedPackage"]};
}

TEST(EncryptPackage, EncryptsThePackageUnderTheKeyFromTheStoredSalt) {
  const std::string password = "Kite847";
  struct Case {
    std::size_t packageSize;
    std::size_t streamSize;
    std::size_t fileSize;  // 0: not checked
  };
  // A stream is the 8-byte size field and the package rounded up to 16: 4081 gives 8 + 4096 =
  // 4104. The sizes 4080 and 4081 lie on either side of the compound file's 4096-byte limit for
  // the mini stream, with streams of 4088 and 4104. The file sizes are whole 512-byte sectors, 13
  // and 25 of them.
  const Case cases[] = {
      {0, 8, 0},       {16, 24, 0},           {4000, 4008, 6656}, {4080, 4088, 0},
      {4081, 4104, 0}, {10000, 10008, 12800}, {10001, 10024, 0},  {100000, 100008, 0},
  };
  for (const Case& c : cases) {
    const Bytes plain = package(c.packageSize);
    // Whole, and in pieces that split blocks and sectors anywhere.
    for (const std::size_t piece : {0, 1, 7, 4099}) {
      SCOPED_TRACE(piece);
      const Locked locked = lockPackage(plain, password, piece);
      ASSERT_EQ(locked.info.size(), 248u) << c.packageSize;
      ASSERT_EQ(locked.encryptedPackage.size(), c.streamSize) << c.packageSize;
      if (c.fileSize != 0) {
        EXPECT_EQ(locked.file.size(), c.fileSize) << c.packageSize;
      }
      EXPECT_EQ(loadU64(locked.encryptedPackage.data()), c.packageSize);

      Salt salt;
      // The salt is the 16 bytes at 180. Deriving the key from the stored copy shows that a reader
      // with only the file and the password gets the same key.
      std::copy_n(locked.info.begin() + 180, salt.size(), salt.begin());
      const auto key = deriveKey(*passwordBytes(password), salt);
      ASSERT_TRUE(key);
      const auto expected = encryptBlocks(*key, plain);
      ASSERT_TRUE(expected);
      // With both ends given, std::equal compares the lengths too, so the padded last block is
      // covered.
      EXPECT_TRUE(std::equal(expected->begin(), expected->end(), locked.encryptedPackage.begin() + 8,
                             locked.encryptedPackage.end()))
          << c.packageSize;
    }
  }
}

TEST(EncryptPackage, DrawsNewSaltAndVerifierForEveryFile) {
  // Package and password are the same for both files, so a difference can only come from the
  // random values.
  const Bytes plain = package(5000);
  const Locked first = lockPackage(plain, "same");
  const Locked second = lockPackage(plain, "same");
  ASSERT_EQ(first.info.size(), 248u);
  ASSERT_EQ(second.info.size(), 248u);
  // Everything before the salt is fixed; salt, verifier and its hash differ.
  EXPECT_TRUE(std::equal(first.info.begin(), first.info.begin() + 180, second.info.begin()));
  const auto differs = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
    return !std::equal(first.info.begin() + from, first.info.begin() + to, second.info.begin() + from);
  };
  EXPECT_TRUE(differs(180, 196));  // salt
  EXPECT_TRUE(differs(196, 212));  // encrypted verifier
  // Bytes 212 to 215 belong to neither value and are not compared.
  EXPECT_TRUE(differs(216, 248));  // encrypted verifier hash
  EXPECT_NE(first.encryptedPackage, second.encryptedPackage);
}

TEST(EncryptPackage, TheEncryptorTakesExactlyTheAnnouncedBytes) {
  Bytes file;
  auto encryptor = PackageEncryptor::start(32, *makeFileKey("pw"), appendTo(file));
  ASSERT_TRUE(encryptor);
  // The refused write must consume nothing: had it taken any more than one byte, the 31 after it
  // would not fit into the announced 32.
  EXPECT_FALSE(encryptor->write(package(33)));
  ASSERT_TRUE(encryptor->write(package(31)));
  EXPECT_FALSE(encryptor->finish());  // one byte short
}

TEST(EncryptPackage, RejectsPasswordsOutsideOneTo255Units) {
  // Each x is one unit, so 256 is the first length refused and 255, below, the last one taken.
  for (const std::string& password : {std::string(), std::string(256, 'x')}) {
    auto file = encryptPackage(package(100), Encryption::kStandard, password);
    ASSERT_FALSE(file) << password.size();
    EXPECT_EQ(file.error().message(), "password length invalid");
  }
  EXPECT_TRUE(encryptPackage(package(100), Encryption::kStandard, std::string(255, 'x')));
}

// A version-3 compound file holds streams of up to 2 GiB: a package whose
// EncryptedPackage stream would be longer is refused, under either encryption,
// before a byte reaches the sink; the largest one that fits is taken.
TEST(EncryptPackage, RefusesAPackageTooLargeForTheCompoundFile) {
  // The limit is 2^31 - 16. One byte more is padded to 2^31, and with the size field the stream
  // would pass 2 GiB.
  static_assert(kMaxPackageSize == 2147483632 && 8 + kMaxPackageSize <= cfb::kMaxStreamSize);
  const auto fileKey = makeFileKey("pw");
  const auto agileKey = makeAgileFileKey("pw");
  ASSERT_TRUE(fileKey && agileKey);
  // One byte too many, exactly 2^31, and 2^32, which would turn into 0 if the size were cut to 32
  // bits.
  for (const std::uint64_t size : {kMaxPackageSize + 1, kMaxPackageSize + 16, std::uint64_t{1} << 32}) {
    std::size_t pieces = 0;
    const ByteSink counting = [&](ByteView) {
      ++pieces;
      return Status{};
    };
    const auto standard = PackageEncryptor::start(size, *fileKey, counting);
    const auto agile = PackageEncryptor::start(size, *agileKey, counting);
    ASSERT_FALSE(standard);
    ASSERT_FALSE(agile);
    EXPECT_EQ(standard.error().message(), "the workbook package is " + std::to_string(size) +
                                              " bytes, more than the 2147483632 a protected file can hold");
    EXPECT_EQ(agile.error().message(), standard.error().message());
    EXPECT_EQ(standard.error().kind(), ErrorKind::kContent);
    EXPECT_EQ(pieces, 0u) << size;
  }
  std::uint64_t sent = 0;
  // Only the start is run, and the sink counts bytes without keeping them, so the largest size is
  // tried without 2 GiB of data.
  const auto largest = PackageEncryptor::start(kMaxPackageSize, *fileKey, [&](ByteView piece) {
    sent += piece.size();
    return Status{};
  });
  ASSERT_TRUE(largest);
  EXPECT_EQ(sent % 512, 8u);  // the head, then the stream's size field
  EXPECT_EQ(PackageEncryptor::fileSize(Encryption::kStandard, kMaxPackageSize) % 512, 0u);
}

}  // namespace
}  // namespace zarvane::crypt
