// Packages that other programs encrypted: the spreadsheet program's own files
// (Standard 3.2 and 4.2, Agile with one cipher or two), Apache POI's, and
// files with the key sizes and hashes those do not show, made by an
// independent writer and checked by msoffcrypto-tool (make_sources.py), open
// with their passwords and no other and decrypt to their packages; an
// EncryptionInfo of any other kind is not read.
#include "crypt/package_encryption.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "cfb/compound_reader.h"
#include "support/fixture.h"

namespace zarvane::crypt {
namespace {

using zarvane::testing::fixtureText;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The two root streams of an encrypted file: the descriptor and the encrypted package.
struct Streams {
  Bytes info;
  Bytes package;
};

// A missing stream becomes empty bytes and shows up later, when the caller reads it. EXPECT does
// not stop the function, hence the separate return before compound is used.
Streams streamsOf(const std::string& fixture) {
  const Bytes file = bytesOf(fixtureText(fixture));
  auto compound = cfb::CompoundFile::open(file);
  EXPECT_TRUE(compound) << fixture;
  if (!compound) return {};
  return {compound->readRootStream("EncryptionInfo").value_or(Bytes{}),
          compound->readRootStream("EncryptedPackage").value_or(Bytes{})};
}

// The package of the stream under key, as a source's is read.
Result<Bytes> decrypt(const PackageKey& key, const Bytes& stream) {
  Bytes package;
  auto decryptor = PackageDecryptor::start(key, appendTo(package), StreamFit::kAnyWriter);
  if (!decryptor) return fail(decryptor.error());
  if (auto written = decryptor->write(stream); !written) return fail(written.error());
  // finish comes after the last write and its result counts: if it fails, the bytes already
  // appended are dropped with the local package, so a caller gets the whole package or an error.
  if (auto done = decryptor->finish(); !done) return fail(done.error());
  return package;
}

TEST(PackageEncryptionTest, EachWritersFileOpensWithItsPasswordAlone) {
  const std::string basic = fixtureText("workbook/basic.xlsx");
  // What each file must yield. keyBytes is the size of the unlocked package key, 16 for AES-128 up
  // to 32 for AES-256; integrity says whether that key carries integrity data, which in these rows
  // goes with Agile.
  struct Case {
    const char* file;
    const char* password;
    bool agile;
    std::size_t keyBytes;
    bool integrity;
    const std::string* package;  // what it decrypts to, where known
  };
  const Case cases[] = {
      {"crypt/office/protect.xlsx", "VelvetSweatshop", false, 16, false, nullptr},
      {"crypt/office/protected_passtika.xlsx", "tika", false, 16, false, nullptr},
      {"crypt/office/60320-protected.xlsx", "Test001!!", true, 16, true, nullptr},
      {"crypt/office/protected_sha512.xlsx", "this is a test", true, 32, true, nullptr},
      {"crypt/poi-agile.xlsx", "Kite847 pä中😀", true, 32, true, &basic},
      {"crypt/standard-aes192.xlsx", "Kite847", false, 24, false, &basic},
      {"crypt/standard-aes256.xlsx", "Kite847", false, 32, false, &basic},
      {"crypt/agile-mixed.xlsx", "Kite847", true, 32, true, &basic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Streams streams = streamsOf(c.file);
    const auto encryption = readPackageEncryption(streams.info);
    ASSERT_TRUE(encryption) << encryption.error().message();
    EXPECT_EQ(std::holds_alternative<AgileDescriptor>(*encryption), c.agile);
    // One character off, empty, and "tika" with a trailing space; the last shows that the file
    // whose password is "tika" does not open with a padded form of it.
    for (const char* wrong : {"Kite848", "", "tika "}) {
      const auto refused = unlockPackage(*encryption, wrong);
      // A wrong password is not an error: the result succeeds and holds an empty optional. The
      // outer layer is for failures, the inner one for whether the password fits.
      ASSERT_TRUE(refused) << refused.error().message();
      EXPECT_FALSE(refused->has_value()) << wrong;
    }
    const auto key = unlockPackage(*encryption, c.password);
    // Both layers are checked here because the lines below dereference both.
    ASSERT_TRUE(key && key->has_value());
    EXPECT_EQ((*key)->key.size(), c.keyBytes);
    EXPECT_EQ((*key)->integrity.has_value(), c.integrity);
    const auto package = decrypt(**key, streams.package);
    ASSERT_TRUE(package) << package.error().message();
    // The stream's first eight bytes give the plaintext length, so the decrypted package must stop
    // there and not include block padding.
    EXPECT_EQ(package->size(), loadU64(streams.package.data()));
    // The signature of a ZIP entry, with which an .xlsx package begins. It gives files whose
    // plaintext is not known (a null package) a check on content as well as length.
    EXPECT_EQ(std::string(package->begin(), package->begin() + 4), "PK\x03\x04");
    if (c.package != nullptr) {
      EXPECT_EQ(std::string(package->begin(), package->end()), *c.package);
    }
  }
}

// A text edit of the Agile descriptor: `from` replaced by `to` once.
Bytes edited(const Bytes& info, std::string_view from, std::string_view to) {
  // The string may hold any bytes, so the binary start of the stream survives the round trip. Only
  // the first match changes, and a missing one fails the test; otherwise an unedited descriptor
  // could pass in a row that expects a successful read.
  std::string text(info.begin(), info.end());
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return bytesOf(text);
}

Bytes withoutDataIntegrity(const Bytes& info) {
  std::string text(info.begin(), info.end());
  const std::size_t at = text.find("<dataIntegrity ");
  EXPECT_NE(at, std::string::npos);
  // Erases from the tag's start through its "/>": with the tag at 100 and "/>" at 150 that is 150
  // + 2 - 100 = 52 characters.
  if (at != std::string::npos) text.erase(at, text.find("/>", at) + 2 - at);
  return bytesOf(text);
}

// Takes info by value, so the caller's descriptor stays as it was and calls can be nested. Four
// bytes must exist from `at` on.
Bytes withU32(Bytes info, std::size_t at, std::uint32_t value) {
  storeU32(info.data() + at, value);
  return info;
}

TEST(PackageEncryptionTest, OtherKindsAndDamagedDescriptorsAreNotRead) {
  const Bytes standard = streamsOf("crypt/office/protected_passtika.xlsx").info;  // 4.2, AES-128
  const Bytes agile = streamsOf("crypt/office/protected_sha512.xlsx").info;
  const std::string keyData = "keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\"";
  struct Case {
    const char* what;
    Bytes info;
    bool read;
  };
  // The Standard rows patch fixed offsets. The version at 0 has its major half in the low 16 bits,
  // so 0x00030004 is 4.3. The flags stand at 4 and again at 12, where the header starts, and both
  // copies are changed together. The header's size is at 8, the cipher's AlgID at 20, the hash's
  // at 24 and the key size at 28. The verifier follows the 0xA4-byte header, and its hash size
  // comes after 4 + 16 + 16 = 36 bytes, at 12 + 164 + 36 = 212.
  const Case cases[] = {
      {"Standard 2.2", withU32(standard, 0, 0x00020002), true},
      {"Standard, AES-256", withU32(withU32(standard, 20, 0x6610), 28, 256), true},
      {"RC4 CryptoAPI (no fAES)", withU32(withU32(standard, 4, 0x04), 12, 0x04), false},
      {"keys held outside the file (fExternal)", withU32(withU32(standard, 4, 0x34), 12, 0x34), false},
      {"extensible (4.3)", withU32(standard, 0, 0x00030004), false},
      {"RC4 (1.1)", withU32(standard, 0, 0x00010001), false},
      {"an AES-192 AlgID with a 128-bit key size", withU32(standard, 20, 0x660F), false},
      {"a hash other than SHA-1", withU32(standard, 24, 0x8003), false},
      {"a header longer than the stream", withU32(standard, 8, 0x1000), false},
      {"a verifier hash size other than 20", withU32(standard, 12 + 0xA4 + 36, 32), false},
      {"Standard, cut short", Bytes(standard.begin(), standard.begin() + 100), false},
      {"Agile without data integrity", withoutDataIntegrity(agile), true},
      {"Agile, other prefixes", edited(edited(agile, "xmlns:p=", "xmlns:pw="), "<p:encryptedKey", "<pw:encryptedKey"),
       true},
      {"Agile, DES", edited(agile, keyData, "keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"DES\""), false},
      {"Agile, CFB", edited(agile, "ChainingModeCBC", "ChainingModeCFB"), false},
      {"Agile, MD5",
       edited(agile,
              "hashSize=\"64\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" "
              "hashAlgorithm=\"SHA512\"",
              "hashSize=\"16\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" "
              "hashAlgorithm=\"MD5\""),
       false},
      {"Agile, a hash size that is not the hash's",
       edited(agile, keyData,
              "keyBits=\"256\" hashSize=\"32\" "
              "cipherAlgorithm=\"AES\""),
       false},
      {"Agile, 100-bit keys", edited(agile, keyData, "keyBits=\"100\" hashSize=\"64\" cipherAlgorithm=\"AES\""), false},
      {"Agile, a salt size that is not the salt's", edited(agile, "saltSize=\"16\"", "saltSize=\"15\""), false},
      {"Agile, more rounds than allowed", edited(agile, "spinCount=\"100000\"", "spinCount=\"10000001\""), false},
      {"Agile, a certificate's key encryptor alone",
       edited(agile, "keyEncryptor/password\">", "keyEncryptor/certificate\">"), false},
      {"Agile, not well-formed", Bytes(agile.begin(), agile.end() - 20), false},
      {"Agile, a salt that is not base64", edited(agile, "saltValue=\"", "saltValue=\"*"), false},
  };
  // Only reading is tested here. An edited descriptor that reads, such as the AES-256 one, need
  // not open with the file's password.
  for (const Case& c : cases) {
    const auto read = readPackageEncryption(c.info);
    EXPECT_EQ(read.has_value(), c.read) << c.what << (read ? "" : ": " + read.error().message());
    if (!read) {
      // A refusal must be reported as a fault of the content, not as some other kind of error.
      EXPECT_EQ(read.error().kind(), ErrorKind::kContent) << c.what;
    }
  }
}

}  // namespace
}  // namespace zarvane::crypt
