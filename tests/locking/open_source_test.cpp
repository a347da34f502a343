// Sources that are already encrypted: opened with the task's password or the
// modify-only one, their package locked anew; the failures say which of the
// three things stands in the way (another kind of file, another password, a
// damaged package), always for the file's content, never with a password.
#include "locking/open_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfb/compound_reader.h"
#include "cfb/compound_writer.h"
#include "crypt/encrypt_package.h"
#include "locking/lock_fixture.h"
#include "locking/process_and_lock.h"
#include "support/fixture.h"
#include "workbook/open.h"

namespace zarvane::locking {
namespace {

using zarvane::testing::fixtureText;

Bytes fixtureBytes(std::string_view relative) {
  const std::string text = fixtureText(relative);
  return Bytes(text.begin(), text.end());
}

struct Streams {
  Bytes info;
  Bytes package;
};

Streams streamsOf(const Bytes& file) {
  auto compound = cfb::CompoundFile::open(file);
  EXPECT_TRUE(compound);
  if (!compound) return {};
  return {compound->readRootStream("EncryptionInfo").value_or(Bytes{}),
          compound->readRootStream("EncryptedPackage").value_or(Bytes{})};
}

Bytes fileOf(const Streams& streams) {
  return cfb::writeCompoundFile({{"EncryptionInfo", streams.info}, {"EncryptedPackage", streams.package}});
}

Bytes withoutDataIntegrity(Bytes info) {
  std::string text(info.begin(), info.end());
  const std::size_t at = text.find("<dataIntegrity ");
  EXPECT_NE(at, std::string::npos);
  text.erase(at, text.find("/>", at) + 2 - at);
  return Bytes(text.begin(), text.end());
}

TEST(DecryptSourceTest, EachOutcomeAndItsMessage) {
  const Bytes basic = fixtureBytes("workbook/basic.xlsx");
  const Bytes protect = fixtureBytes("crypt/office/protect.xlsx");
  const Bytes tika = fixtureBytes("crypt/office/protected_passtika.xlsx");
  const Bytes sha512 = fixtureBytes("crypt/office/protected_sha512.xlsx");
  const Bytes ours = *crypt::encryptPackage(basic, Encryption::kStandard, "Kite847");
  const Bytes oursAgile = *crypt::encryptPackage(basic, Encryption::kAgile, "Kite847");

  Streams flipped = streamsOf(sha512);
  flipped.package[5000] ^= 0x01;
  Streams cut = streamsOf(sha512);
  cut.package.resize(cut.package.size() - 100);
  Streams unsealed = flipped;
  unsealed.info = withoutDataIntegrity(unsealed.info);
  Streams rc4 = streamsOf(tika);
  storeU32(rc4.info.data() + 4, 0x04);  // fCryptoAPI without fAES
  storeU32(rc4.info.data() + 12, 0x04);
  Streams padded = streamsOf(tika);
  padded.package.insert(padded.package.end(), 512, 0x5A);  // to a sector, as some writers leave it

  const std::string unsupported = "unsupported workbook file format";
  const std::string other(kOtherPasswordFailure);
  const std::string damaged(kDamagedEncryptionFailure);
  struct Case {
    const char* what;
    Bytes file;
    const char* password;
    std::string failure;  // empty: it opens
  };
  const Case cases[] = {
      {"modify-only, under a task's password", protect, "Kite847", ""},
      {"modify-only, under an empty one", protect, "", ""},
      {"modify-only, under its own", protect, "VelvetSweatshop", ""},
      {"another password", tika, "Kite847", other},
      {"another password, for an empty one", tika, "", other},
      {"its password", tika, "tika", ""},
      {"ours, Standard", ours, "Kite847", ""},
      {"ours, Agile", oursAgile, "Kite847", ""},
      {"ours, under another password", oursAgile, "Kite848", other},
      {"padded past its last block", fileOf(padded), "tika", ""},
      {"a changed byte", fileOf(flipped), "this is a test", damaged + "the package's HMAC is not the one stored"},
      {"cut short", fileOf(cut), "this is a test", damaged + "EncryptedPackage is shorter than its size field says"},
      {"an empty EncryptedPackage", fileOf({streamsOf(sha512).info, {}}), "this is a test",
       damaged + "EncryptedPackage is shorter than its size field says"},
      {"a changed byte, no data integrity", fileOf(unsealed), "this is a test", ""},
      {"RC4", fileOf(rc4), "tika", unsupported},
      {"a legacy workbook", fixtureBytes("legacy/xlwt-mixed.xls"), "Kite847", unsupported},
      {"no EncryptedPackage", cfb::writeCompoundFile({{"EncryptionInfo", streamsOf(tika).info}}), "tika", unsupported},
      {"no compound file behind the signature", Bytes(tika.begin(), tika.begin() + 600), "tika", unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto package = decryptSource(c.file, c.password);
    if (c.failure.empty()) {
      ASSERT_TRUE(package) << package.error().message();
      EXPECT_EQ(std::string(package->begin(), package->begin() + 4), "PK\x03\x04");
      continue;
    }
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().message(), c.failure);
    EXPECT_EQ(package.error().kind(), ErrorKind::kContent);
    if (*c.password != '\0') {
      EXPECT_EQ(package.error().message().find(c.password), std::string::npos);
    }
  }
  // Decrypted in place, as the stream lies in the file or as it is gathered
  // from the mini stream (a package of 3,000 bytes).
  EXPECT_EQ(*decryptSource(ours, "Kite847"), basic);
  EXPECT_EQ(*decryptSource(oursAgile, "Kite847"), basic);
  const Bytes small(basic.begin(), basic.begin() + 3000);
  EXPECT_EQ(*decryptSource(*crypt::encryptPackage(small, Encryption::kStandard, "Kite847"), "Kite847"), small);
  EXPECT_EQ(*decryptSource(*crypt::encryptPackage(small, Encryption::kAgile, "Kite847"), "Kite847"), small);
}

class OpenSourceTest : public zarvane::testing::ScratchFolder {};

// Through the file system and the whole road: the source renamed, and the
// output, read by the same reader under the task's password, holds the parts
// the source held.
TEST_F(OpenSourceTest, AnEncryptedSourceIsLockedAnewAndRenamed) {
  ASSERT_TRUE(platform::createDirectories(at("in")).has_value());
  ASSERT_TRUE(platform::createDirectories(at("out")).has_value());
  put("in/protect.xlsx", fixtureBytes("crypt/office/protect.xlsx"));
  const auto source = openSource(at("in/protect.xlsx"), "");
  ASSERT_TRUE(source) << source.error().message();
  std::vector<std::string> before;
  for (const auto& [name, part] : source->parts()) before.push_back(name);

  for (const Encryption encryption : {Encryption::kStandard, Encryption::kAgile}) {
    SCOPED_TRACE(static_cast<int>(encryption));
    put("in/protect.xlsx", fixtureBytes("crypt/office/protect.xlsx"));
    const LockOutcome outcome = processAndLock(at("in/protect.xlsx"), at("out"), "Kite847", encryption);
    ASSERT_TRUE(outcome.locked) << outcome.locked.error().message();
    EXPECT_FALSE(exists("in/protect.xlsx"));
    EXPECT_FALSE(outcome.renamedTo.empty());
    const auto output = openSource(at("out/protect.xlsx"), "Kite847");
    ASSERT_TRUE(output) << output.error().message();
    std::vector<std::string> after;
    for (const auto& [name, part] : output->parts()) after.push_back(name);
    EXPECT_EQ(after, before);
  }
}

}  // namespace
}  // namespace zarvane::locking
