// A failing crypto primitive fails the encryption with a message and no bytes;
// the pieces (key derivation, block encryption) report it as well.
#include "crypt/fault_injection.h"

#include <gtest/gtest.h>

#include "crypt/agile/derive_key.h"
#include "crypt/agile/file_key.h"
#include "crypt/encrypt_package.h"
#include "crypt/password.h"
#include "crypt/standard/derive_key.h"
#include "crypt/standard/encrypt_blocks.h"

namespace zarvane::crypt {
namespace {

// The tests also search every error message for this text, so it has to be a string that no
// message would contain by chance.
constexpr std::string_view kPassword = "Kite847";

// One primitive to break and the text its error must begin with; `what` only labels a failed
// check.
struct Case {
  const char* what;
  Primitive primitive;
  const char* message;
};
constexpr Case kCases[] = {
    {"AES set-up", Primitive::AesSetUp, "AES-128 unavailable"},
    {"AES encryption", Primitive::AesEncrypt, "AES-128 encryption failed"},
    {"SHA-1", Primitive::Sha1, "SHA-1 failed"},
    {"random", Primitive::Random, "no secure random bytes"},
};

TEST(FaultInjection, AFailingPrimitiveFailsTheEncryptionWithAMessage) {
  // 5000 is 312 × 16 + 8, so the package does not end on an AES block boundary.
  const Bytes package(5000, 0x5A);
  for (const Case& c : kCases) {
    {
      // The failure lasts as long as this object. It needs a name, since an unnamed temporary
      // would end the injection at once, and the inner braces end it before the success check
      // below.
      const InjectedFailure injected(c.primitive);
      const auto file = encryptPackage(package, Encryption::kStandard, kPassword);
      ASSERT_FALSE(file) << c.what << ": encrypted " << file->size() << " bytes";
      const std::string& message = file.error().message();
      // rfind with position 0 can match only at the start, so this is a prefix test: the message
      // may go on after the expected words.
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
      EXPECT_EQ(message.find(kPassword), std::string::npos) << c.what << ": " << message;
    }
    // The primitive works again once the injection is over.
    EXPECT_TRUE(encryptPackage(package, Encryption::kStandard, kPassword)) << c.what;
  }
}

TEST(FaultInjection, ThePiecesReportTheFailureToo) {
  const Bytes password = *passwordBytes(kPassword);
  const Salt salt{};
  const AesKey key{};
  const Bytes data(100, 1);
  {
    const InjectedFailure injected(Primitive::Sha1);
    EXPECT_FALSE(deriveKey(password, salt));
  }
  // encryptBlocks is given a key rather than a cipher, so a failure in set-up and one in
  // encryption must both come back through it.
  for (const Primitive primitive : {Primitive::AesSetUp, Primitive::AesEncrypt}) {
    const InjectedFailure injected(primitive);
    EXPECT_FALSE(encryptBlocks(key, data));
  }
  {
    // The cipher is made before the injection starts, so the failure can only fall on the
    // encryption itself.
    auto cipher = AesEcb::create(key);
    ASSERT_TRUE(cipher);
    // 100 bytes are not a whole number of 16-byte blocks, so the output is sized by paddedLength
    // and not by data.size().
    Bytes out(paddedLength(data.size()));
    const InjectedFailure injected(Primitive::AesEncrypt);
    EXPECT_FALSE(encryptBlocksInto(*cipher, data, out));
  }
  {
    std::array<std::uint8_t, 16> bytes{};
    const InjectedFailure injected(Primitive::Random);
    EXPECT_FALSE(secureRandom(bytes));
  }
  EXPECT_TRUE(deriveKey(password, salt));
  EXPECT_TRUE(encryptBlocks(key, data));
}

// Agile Encryption's primitives; the key is made once per failure, ahead, and
// at the start, so that each of its steps meets the failure somewhere.
constexpr Case kAgileCases[] = {
    {"AES-256 set-up", Primitive::Aes256SetUp, "AES-256 unavailable"},
    {"AES-256-CBC", Primitive::Aes256Cbc, "AES-256-CBC failed"},
    {"SHA-512", Primitive::Sha512, "SHA-512 failed"},
    {"HMAC-SHA-512", Primitive::HmacSha512, "HMAC-SHA-512 failed"},
    {"random", Primitive::Random, "no secure random bytes"},
};

TEST(FaultInjection, AFailingPrimitiveFailsTheAgileEncryptionWithAMessage) {
  const Bytes package(5000, 0x5A);
  // Made while every primitive still works and reused for each case, so that the second half of
  // the loop gets past key creation.
  const auto key = makeAgileFileKey(kPassword);
  ASSERT_TRUE(key) << key.error().message();
  for (const Case& c : kAgileCases) {
    {
      const InjectedFailure injected(c.primitive);
      // With a key made here, and with one made before the failure began.
      const auto file = encryptPackage(package, Encryption::kAgile, kPassword);
      ASSERT_FALSE(file) << c.what << ": encrypted " << file->size() << " bytes";
      const std::string& message = file.error().message();
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
      EXPECT_EQ(message.find(kPassword), std::string::npos) << c.what << ": " << message;
      // Random is left out because this key already exists; TheAgileKeyReportsTheFailureToo covers
      // its failure while a key is made.
      if (c.primitive != Primitive::Random) {
        Bytes out;
        auto encryptor = PackageEncryptor::start(package.size(), *key, appendTo(out));
        // Start, write and finish are folded into one Status that keeps the first error, since the
        // failure may surface at any of the three. finish runs only after a successful write.
        Status result = encryptor ? encryptor->write(package) : Status(std::unexpected(encryptor.error()));
        if (result) result = encryptor->finish();
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().message().rfind(c.message, 0), 0u) << c.what << ": " << result.error().message();
      }
    }
    EXPECT_TRUE(encryptPackage(package, Encryption::kAgile, kPassword)) << c.what;
  }
}

TEST(FaultInjection, TheAgileKeyReportsTheFailureToo) {
  const Bytes password = *passwordBytes(kPassword);
  // Making a key needs both hashing and random bytes. Each pass has its own injection, so one
  // failure is active at a time.
  for (const Primitive primitive : {Primitive::Sha512, Primitive::Random}) {
    const InjectedFailure injected(primitive);
    EXPECT_FALSE(makeAgileFileKey(kPassword));
  }
  {
    const InjectedFailure injected(Primitive::Sha512);
    EXPECT_FALSE(agilePasswordHash(password, Salt{}));
  }
  EXPECT_TRUE(agilePasswordHash(password, Salt{}));
}

}  // namespace
}  // namespace zarvane::crypt
