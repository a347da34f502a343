// Our Agile Encryption output, read back by the tests' reader (agile_reader.h,
// whose derivations agile_known_answer_test.cpp pins against another writer's
// file); agile_readers.py has independent programs read it.
#include "crypt/encrypt_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "cfb/compound_writer_probe.h"
#include "crypt/agile/encryption_info.h"
#include "crypt/agile_reader.h"
#include "crypt/data_spaces.h"

namespace zarvane::crypt {
namespace {

// Shared by sharedKey() and the calls that open its files, so both sides must use this constant.
constexpr std::string_view kPassword = "Kite847";

Bytes package(std::size_t size) {
  Bytes bytes(size);
  // i * 31 repeats after 256 bytes; i / 509 adds 8 or 9 over 4096 bytes, so larger stretches put
  // in the wrong place still show.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 509);
  return bytes;
}

// Made on first use and kept for the whole run, so the tests using it share one package key and
// one HMAC key. Tests about fresh keys must call makeAgileFileKey or encryptPackage instead. The
// result is dereferenced unchecked, which needs a password that is accepted.
const AgileFileKey& sharedKey() {
  static const AgileFileKey key = *makeAgileFileKey(kPassword);
  return key;
}

// Through the encryptor in pieces of that many bytes (0: all at once).
Result<Bytes> encryptInPieces(const Bytes& plain, const AgileFileKey& key, std::size_t piece) {
  Bytes file;
  // The total size is announced before any data. Then come the writes in order and one finish, and
  // the first error ends the sequence.
  auto encryptor = PackageEncryptor::start(plain.size(), key, appendTo(file));
  if (!encryptor) return fail(encryptor.error());
  // An empty package makes no write call: the loop is skipped and start is followed directly by
  // finish.
  const std::size_t step = piece == 0 ? std::max<std::size_t>(plain.size(), 1) : piece;
  for (std::size_t at = 0; at < plain.size(); at += step) {
    // The last piece may be shorter: 300 bytes in pieces of 7 make 42 full pieces and one of 6.
    if (auto written = encryptor->write(ByteView(plain).subspan(at, std::min(step, plain.size() - at))); !written) {
      return fail(written.error());
    }
  }
  if (auto finished = encryptor->finish(); !finished) return fail(finished.error());
  return file;
}

TEST(AgileEncryptPackage, WritesAFileTheReaderOpens) {
  struct Case {
    std::size_t packageSize;
    bool inMiniStream;  // the EncryptedPackage stream, under 4,096 bytes
  };
  // The stream is 8 bytes longer than the padded package. 4080 bytes give 4088, still below the
  // cutoff, while 4081 are padded to 4096 and give 4104.
  const Case cases[] = {
      {0, true},     {1, true},     {300, true},   {4080, true},    {4081, false},
      {4096, false}, {4097, false}, {8192, false}, {100000, false},
  };
  for (const Case& c : cases) {
    const Bytes plain = package(c.packageSize);
    // Whole, and in pieces that split blocks, segments and sectors anywhere.
    for (const std::size_t piece : {0, 1, 7, 4099}) {
      // Byte by byte, the largest package would take 100000 writes, so that combination is left
      // out.
      if (piece == 1 && c.packageSize > 10000) continue;
      SCOPED_TRACE(testing::Message() << c.packageSize << " bytes in pieces of " << piece);
      const auto file = encryptInPieces(plain, sharedKey(), piece);
      ASSERT_TRUE(file) << file.error().message();
      // The size is computed from the package size alone and must match what the sink received,
      // however the input was split.
      EXPECT_EQ(file->size(), PackageEncryptor::fileSize(Encryption::kAgile, c.packageSize));

      const auto probed = cfb::probe::read(*file);
      ASSERT_TRUE(probed) << probed.error().message();
      // The two streams and the data spaces beside them.
      std::map<std::string, Bytes> dataSpaces(probed->streams);
      // Erasing by key returns 0 or 1, so a sum of 2 proves that both streams were there and
      // leaves the data spaces in the map.
      EXPECT_EQ(dataSpaces.erase("EncryptionInfo") + dataSpaces.erase("EncryptedPackage"), 2u);
      for (const DataSpaceStream& expected : dataSpaceStreams()) {
        // A missing path makes operator[] insert an empty stream, which differs from any nonempty
        // expected bytes. The size check after the loop then catches streams that should not be
        // there.
        EXPECT_EQ(dataSpaces[std::string(expected.path)], expected.bytes) << expected.path;
      }
      EXPECT_EQ(dataSpaces.size(), kDataSpaceStreams);
      EXPECT_EQ(probed->streams.at("EncryptionInfo").size(), kAgileEncryptionInfoSize);
      const Bytes& stream = probed->streams.at("EncryptedPackage");
      ASSERT_EQ(stream.size(), 8 + (c.packageSize + 15) / 16 * 16);
      EXPECT_EQ(stream.size() < 4096, c.inMiniStream);
      // The first 8 bytes hold the unpadded length in the clear; from the padded size alone a
      // reader could not tell 1 byte from 16.
      EXPECT_EQ(loadU64(stream.data()), c.packageSize);

      const auto opened = test::openAgile(*file, kPassword);
      ASSERT_TRUE(opened) << opened.error().message();
      EXPECT_EQ(opened->package, plain);
      // The reader computes the HMAC anew from the file, so equality ties the stored value to the
      // bytes really written.
      EXPECT_EQ(opened->computedHmac, opened->storedHmac);
      EXPECT_EQ(opened->encryptedPackage, stream);
    }
  }
}

TEST(AgileEncryptPackage, DescribesItsParametersInEncryptionInfo) {
  const auto file = encryptPackage(package(5000), Encryption::kAgile, kPassword);
  ASSERT_TRUE(file) << file.error().message();
  const auto opened = test::openAgile(*file, kPassword);
  ASSERT_TRUE(opened) << opened.error().message();
  const test::AgileInfo& info = opened->info;
  EXPECT_EQ(info.major, 4);
  EXPECT_EQ(info.minor, 4);
  EXPECT_EQ(info.reserved, 0x40u);
  EXPECT_EQ(info.keyEncryptorUri, "http://schemas.microsoft.com/office/2006/keyEncryptor/password");
  // Both elements must carry the same seven parameters; the spin count is checked apart, on
  // encryptedKey.
  for (const char* element : {"keyData", "encryptedKey"}) {
    const std::pair<const char*, const char*> expected[] = {
        {"saltSize", "16"},          {"blockSize", "16"},        {"keyBits", "256"},
        {"hashSize", "64"},          {"cipherAlgorithm", "AES"}, {"cipherChaining", "ChainingModeCBC"},
        {"hashAlgorithm", "SHA512"},
    };
    for (const auto& [name, value] : expected) {
      EXPECT_EQ(info.attributes.at(std::string(element) + "." + name), value) << element << "." << name;
    }
  }
  EXPECT_EQ(info.attributes.at("encryptedKey.spinCount"), "100000");
  // Binary values of their fixed sizes: salts, and values padded to whole blocks.
  const std::pair<const char*, std::size_t> sizes[] = {
      {"keyData.saltValue", 16},
      {"dataIntegrity.encryptedHmacKey", 64},
      {"dataIntegrity.encryptedHmacValue", 64},
      {"encryptedKey.saltValue", 16},
      {"encryptedKey.encryptedVerifierHashInput", 16},
      {"encryptedKey.encryptedVerifierHashValue", 64},
      {"encryptedKey.encryptedKeyValue", 32},
  };
  // The sizes follow from the parameters: a 64-byte SHA-512 hash is four whole blocks and needs no
  // padding, and a 256-bit key takes 32 bytes.
  for (const auto& [name, size] : sizes) EXPECT_EQ(info.binary(name).size(), size) << name;
  EXPECT_EQ(opened->hmacKey.size(), 64u);
}

TEST(AgileEncryptPackage, EverySegmentHasItsOwnIv) {
  // Two equal segments of plain text encrypt differently.
  const auto file = encryptPackage(Bytes(2 * kAgileSegmentSize, 0), Encryption::kAgile, kPassword);
  ASSERT_TRUE(file);
  const auto opened = test::openAgile(*file, kPassword);
  ASSERT_TRUE(opened) << opened.error().message();
  // Skips the 8-byte length, so that both iterators stand at the start of a segment.
  const auto first = opened->encryptedPackage.begin() + 8;
  const auto second = first + kAgileSegmentSize;
  // One block is enough. In CBC the first block depends on the key, the IV and the plain text; key
  // and plain text are equal here, so equal blocks would mean equal IVs.
  EXPECT_FALSE(std::equal(first, first + 16, second));
}

TEST(AgileEncryptPackage, DrawsNewSaltsAndKeysForEveryFile) {
  const Bytes plain = package(5000);
  // encryptPackage is given no key, so both calls must draw their own. Password and plain text are
  // the same, which leaves the random values as the source of any difference.
  const auto first = encryptPackage(plain, Encryption::kAgile, "same");
  const auto second = encryptPackage(plain, Encryption::kAgile, "same");
  ASSERT_TRUE(first && second);
  const auto a = test::openAgile(*first, "same");
  const auto b = test::openAgile(*second, "same");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->package, plain);
  EXPECT_EQ(b->package, plain);
  for (const char* name : {"keyData.saltValue", "encryptedKey.saltValue", "encryptedKey.encryptedVerifierHashInput",
                           "encryptedKey.encryptedKeyValue", "dataIntegrity.encryptedHmacKey"}) {
    EXPECT_NE(a->info.binary(name), b->info.binary(name)) << name;
  }
  EXPECT_NE(a->packageKey, b->packageKey);
  EXPECT_NE(a->hmacKey, b->hmacKey);
  EXPECT_NE(a->encryptedPackage, b->encryptedPackage);
}

TEST(AgileFileKey, DrawsThePackageKeyAndTheHmacKeyInFull) {
  // Every byte of both keys comes from the random source: over a few keys,
  // none keeps one value (that chance is 2^-56 a byte).
  std::vector<AgileFileKey> keys;
  keys.reserve(8);
  // The first key sets a byte's value and the other seven each repeat it with chance 1/256, which
  // gives the 2^-56 above.
  for (int i = 0; i < 8; ++i) keys.push_back(*makeAgileFileKey("k"));
  // The loop below indexes with the literal sizes 64 and 32, so a change of either array must stop
  // the build here.
  static_assert(sizeof(AgileFileKey::packageKey) == 32 && sizeof(AgileFileKey::hmacKey) == 64);
  for (std::size_t i = 0; i < 64; ++i) {
    std::set<std::uint8_t> hmacValues, packageValues;
    for (const AgileFileKey& k : keys) {
      hmacValues.insert(k.hmacKey[i]);
      if (i < 32) packageValues.insert(k.packageKey[i]);
    }
    EXPECT_GT(hmacValues.size(), 1u) << "HMAC key byte " << i;
    if (i < 32) {
      EXPECT_GT(packageValues.size(), 1u) << "package key byte " << i;
    }
  }
}

TEST(AgileEncryptPackage, TheEncryptorTakesExactlyTheAnnouncedBytes) {
  Bytes file;
  auto encryptor = PackageEncryptor::start(32, sharedKey(), appendTo(file));
  ASSERT_TRUE(encryptor);
  // A write beyond the announced size is refused whole and takes nothing in, since the 31 bytes
  // that follow are still accepted.
  EXPECT_FALSE(encryptor->write(package(33)));
  ASSERT_TRUE(encryptor->write(package(31)));
  EXPECT_FALSE(encryptor->finish());  // one byte short
}

TEST(AgileEncryptPackage, AFailingSinkFailsTheFile) {
  // The sink fails at its nth piece, for every n the file takes.
  const Bytes plain = package(3 << 20);
  // A first run with a sink that succeeds counts the pieces. The loop below relies on later runs
  // with the same key and size making as many calls.
  std::size_t pieces = 0;
  {
    auto encryptor = PackageEncryptor::start(plain.size(), sharedKey(), [&](ByteView) {
      ++pieces;
      return Status{};
    });
    ASSERT_TRUE(encryptor && encryptor->write(plain) && encryptor->finish());
  }
  // Makes sure the package is large enough to reach the sink in several pieces, so that the
  // failure is tried at different points.
  ASSERT_GT(pieces, 3u);
  for (std::size_t failing = 1; failing <= pieces; ++failing) {
    std::size_t calls = 0;
    const auto sink = [&](ByteView) -> Status {
      // The sink fails once and then succeeds again, so an encryptor that ignored the failure
      // would end in success and be caught below.
      if (++calls == failing) return fail("disk full");
      return {};
    };
    auto encryptor = PackageEncryptor::start(plain.size(), sharedKey(), sink);
    // The failure may surface in start, write or finish. Carrying it in one Status lets the same
    // checks serve all three, and finish runs only after a successful write.
    Status result = encryptor ? encryptor->write(plain) : Status(std::unexpected(encryptor.error()));
    if (result) result = encryptor->finish();
    ASSERT_FALSE(result) << "piece " << failing;
    EXPECT_EQ(result.error().message(), "disk full");
  }
}

TEST(AgileEncryptPackage, RejectsPasswordsOutsideOneTo255Units) {
  // The two lengths just outside the range, 0 and 256; 255, the longest allowed, is tried below
  // and must also open again.
  for (const std::string& password : {std::string(), std::string(256, 'x')}) {
    auto file = encryptPackage(package(100), Encryption::kAgile, password);
    ASSERT_FALSE(file) << password.size();
    EXPECT_EQ(file.error().message(), "password length invalid");
  }
  const std::string longest(255, 'x');
  const auto file = encryptPackage(package(100), Encryption::kAgile, longest);
  ASSERT_TRUE(file);
  EXPECT_TRUE(test::openAgile(*file, longest));
}

}  // namespace
}  // namespace zarvane::crypt
