// Agile Encryption's derivations against a file written by another program:
// tests/fixtures/crypt/poi-agile.xlsx, basic.xlsx protected by Apache POI
// (make_fixtures.sh there). The recorded keys and values were computed from
// that file's salts by Python's hashlib and the cryptography package, and its
// package key also by msoffcrypto-tool: none of them by this program.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "crypt/agile/derive_key.h"
#include "crypt/agile_reader.h"
#include "crypt/hex.h"
#include "crypt/password.h"

namespace zarvane::crypt {
namespace {

using test::fromHex;
using test::toArray;
using test::toBytes;

// Characters of one, two, three and four UTF-8 bytes, written as escapes so that the source file's
// encoding cannot change them. The last lies beyond U+FFFF, so UTF-16 needs two units for it.
constexpr std::string_view kPassword = "Kite847 p\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80";  // "Kite847 pä中😀"

// A file that cannot be opened fails the check and still returns, with empty Bytes: a function
// with a result cannot use gtest's ASSERT macros. Binary mode keeps the bytes free of newline
// translation.
Bytes readFixture(const std::string& name) {
  std::ifstream in(std::string(ZARVANE_FIXTURE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The two salts have separate uses. The password's salt goes into the password hash and is itself
// the IV of the three encryptedKey values; the key data's salt gives the IVs of the integrity
// values and of the package's segments.
struct PoiFile {
  test::AgileInfo info;
  Bytes encryptedPackage;
  Salt keyDataSalt;
  Salt passwordSalt;
};

// Each test parses the file anew, so no state passes between them. After a failed check the result
// is an empty PoiFile.
PoiFile poiFile() {
  const Bytes file = readFixture("crypt/poi-agile.xlsx");
  auto compound = cfb::CompoundFile::open(file);
  EXPECT_TRUE(compound);
  if (!compound) return {};
  auto info = test::parseAgileInfo(*compound->readRootStream("EncryptionInfo"));
  // gtest evaluates the streamed message only when the check fails, so error() is not called on a
  // good result.
  EXPECT_TRUE(info) << info.error().message();
  if (!info) return {};
  return {*info, *compound->readRootStream("EncryptedPackage"), toArray<Salt>(info->binary("keyData.saltValue")),
          toArray<Salt>(info->binary("encryptedKey.saltValue"))};
}

// Recorded from the fixture (see the top of the file).
constexpr const char* kPasswordHash =
    "c42a927849a78269217c463aad7cc27878aaf7abd33d672acc00759cee29a0e12ce2ede2935bbcc17a6d2dca93c4724cc28c38d11f100d7c"
    "5f0569648d027491";
// Three AES-256 keys of 32 bytes from the one password hash; the derivations differ only in their
// block key.
constexpr const char* kVerifierInputKey = "b51901005c6086d015c8e37f957fcef02387047ad43164630d7303941ed14643";
constexpr const char* kVerifierHashKey = "0b684b94b757ebf89aae1e5d9120d619e96b144191c7f03b24a9efe22128dd2f";
constexpr const char* kKeyValueKey = "0fc4f906d628ec6e8589954c27df123633d056fa39de643707eb758a123dc319";
// Sixteen bytes, one whole AES block, so the decrypted value has no padding to strip.
constexpr const char* kVerifierInput = "2a47e5d8b7d0a98f397d4fa816348a0f";
constexpr const char* kPackageKey = "c94b85c3229ec6a6d78d6550abbb32fc1927595eff9a7650463d765f92f7160e";
// The HMAC key and value are 64 bytes each, four AES blocks, and can be compared whole after
// decryption.
constexpr const char* kHmacKey =
    "3c7da4ad03422f2b1406c93b1eebbb44b75c935552efdba4caab7a19e1336ebad4a3391ba906134bef3f352169037178989476366afb32c0"
    "30df2d8bf1d921ee";
constexpr const char* kHmacValue =
    "0e3969de2ee3b5ff845107b5f87266a4f8228de656c9ccdea32f9e25b618e17e0f27a6bd0e6871bb077a21b5a1a1372b01b382c3e9472ff4"
    "2a8afe216763ed87";

// The test reader takes AES-256 in CBC mode and SHA-512 for granted and never consults these
// attributes, so a regenerated fixture with other settings should fail here first, where the cause
// is plain.
TEST(AgileKnownAnswer, TheFileIsTheKindWeWrite) {
  const PoiFile poi = poiFile();
  EXPECT_EQ(poi.info.major, 4);
  EXPECT_EQ(poi.info.minor, 4);
  EXPECT_EQ(poi.info.reserved, 0x40u);
  for (const char* element : {"keyData", "encryptedKey"}) {
    // at() throws for a missing attribute, so a lost one fails the test instead of being compared
    // as empty text.
    const auto attribute = [&](const char* name) { return poi.info.attributes.at(std::string(element) + "." + name); };
    EXPECT_EQ(attribute("cipherAlgorithm"), "AES") << element;
    EXPECT_EQ(attribute("cipherChaining"), "ChainingModeCBC") << element;
    EXPECT_EQ(attribute("hashAlgorithm"), "SHA512") << element;
    EXPECT_EQ(attribute("keyBits"), "256") << element;
  }
  // agilePasswordHash takes no spin count, so the recorded keys can match only if the file was
  // made with the count built into it.
  EXPECT_EQ(poi.info.attributes.at("encryptedKey.spinCount"), "100000");
}

// The password hash is compared before the keys made from it: a mismatch in the hash points at the
// password's bytes, the salt or the spinning, one in a key alone at the block key step.
TEST(AgileKnownAnswer, OurDerivationFromItsSaltGivesItsKeys) {
  const PoiFile poi = poiFile();
  const auto hash = agilePasswordHash(*passwordBytes(kPassword), poi.passwordSalt);
  ASSERT_TRUE(hash) << hash.error().message();
  EXPECT_EQ(toBytes(*hash), fromHex(kPasswordHash));
  auto sha512 = Sha512::create();
  ASSERT_TRUE(sha512);
  EXPECT_EQ(toBytes(agileKey(*sha512, *hash, kVerifierInputBlockKey)), fromHex(kVerifierInputKey));
  EXPECT_EQ(toBytes(agileKey(*sha512, *hash, kVerifierHashBlockKey)), fromHex(kVerifierHashKey));
  EXPECT_EQ(toBytes(agileKey(*sha512, *hash, kKeyValueBlockKey)), fromHex(kKeyValueKey));
}

// Decryption starts from the recorded keys, not from derived ones, so a broken derivation cannot
// fail the first half of this test. Only openAgile at the end runs the whole chain from the
// password.
TEST(AgileKnownAnswer, ItsVerifierChecksAndGivesItsPackageKey) {
  const PoiFile poi = poiFile();
  const AesIv& iv = poi.passwordSalt;
  const auto verifierInput = test::decryptCbc(test::toArray<Aes256Key>(fromHex(kVerifierInputKey)), iv,
                                              poi.info.binary("encryptedKey.encryptedVerifierHashInput"));
  const auto verifierHash = test::decryptCbc(test::toArray<Aes256Key>(fromHex(kVerifierHashKey)), iv,
                                             poi.info.binary("encryptedKey.encryptedVerifierHashValue"));
  ASSERT_TRUE(verifierInput && verifierHash);
  EXPECT_EQ(*verifierInput, fromHex(kVerifierInput));
  auto sha512 = Sha512::create();
  ASSERT_TRUE(sha512);
  // The digest's 64 bytes fill whole blocks, so the decrypted value must equal it entirely, with
  // nothing left over.
  EXPECT_EQ(toBytes(sha512OfShort(*sha512, {*verifierInput})), *verifierHash);

  const auto keyValue = test::decryptCbc(test::toArray<Aes256Key>(fromHex(kKeyValueKey)), iv,
                                         poi.info.binary("encryptedKey.encryptedKeyValue"));
  ASSERT_TRUE(keyValue);
  EXPECT_EQ(*keyValue, fromHex(kPackageKey));

  // The whole reader, with the right password and with a wrong one.
  const Bytes file = readFixture("crypt/poi-agile.xlsx");
  EXPECT_TRUE(test::openAgile(file, kPassword));
  // The wrong password is the beginning of the right one. The message is checked too, since a
  // failure for another reason, such as an unreadable stream, would not show that the verifier
  // works.
  const auto wrong = test::openAgile(file, "Kite847");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "password refused");
}

// Needs the recorded package key but no decrypted package, because the HMAC is taken over the
// encrypted stream.
TEST(AgileKnownAnswer, OurHmacOverItsPackageIsItsHmacValue) {
  const PoiFile poi = poiFile();
  const auto packageKey = test::toArray<Aes256Key>(fromHex(kPackageKey));
  auto sha512 = Sha512::create();
  ASSERT_TRUE(sha512);
  // The IVs of the integrity values, from the key data's salt.
  const auto hmacKey = test::decryptCbc(packageKey, agileIv(*sha512, poi.keyDataSalt, kHmacKeyBlockKey),
                                        poi.info.binary("dataIntegrity.encryptedHmacKey"));
  const auto hmacValue = test::decryptCbc(packageKey, agileIv(*sha512, poi.keyDataSalt, kHmacValueBlockKey),
                                          poi.info.binary("dataIntegrity.encryptedHmacValue"));
  ASSERT_TRUE(hmacKey && hmacValue);
  EXPECT_EQ(*hmacKey, fromHex(kHmacKey));
  EXPECT_EQ(*hmacValue, fromHex(kHmacValue));

  auto hmac = Hmac::create(HashAlgorithm::kSha512, *hmacKey);
  ASSERT_TRUE(hmac);
  ASSERT_TRUE(hmac->update(poi.encryptedPackage));  // the whole stream, its size field included
  const auto computed = hmac->finish();
  ASSERT_TRUE(computed);
  EXPECT_EQ(Bytes(computed->view().begin(), computed->view().end()), fromHex(kHmacValue));
}

TEST(AgileKnownAnswer, WeDecryptItsPackage) {
  const PoiFile poi = poiFile();
  const Bytes expected = readFixture("workbook/basic.xlsx");
  // With a single segment, only the IV of segment 0 would be tried. A second one shows that the
  // segment number enters the IV, and a partial last one that the size field cuts the padding off.
  ASSERT_GT(expected.size(), kAgileSegmentSize);  // more than one segment, the last one partial
  const auto package =
      test::decryptPackage(poi.encryptedPackage, test::toArray<Aes256Key>(fromHex(kPackageKey)), poi.keyDataSalt);
  ASSERT_TRUE(package) << package.error().message();
  EXPECT_EQ(*package, expected);
}

}  // namespace
}  // namespace zarvane::crypt
