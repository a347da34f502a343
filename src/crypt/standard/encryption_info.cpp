#include "crypt/standard/encryption_info.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace zarvane::crypt {
namespace {

constexpr std::uint32_t kFlagsCryptoApiAes = 0x24;  // fCryptoAPI | fAES
constexpr std::uint32_t kAlgIdAes128 = 0x660E;
constexpr std::uint32_t kAlgIdSha1 = 0x8004;
constexpr std::uint32_t kProviderAes = 0x18;  // PROV_RSA_AES
constexpr std::u16string_view kCspName = u"Microsoft Enhanced RSA and AES Cryptographic Provider (Prototype)";
constexpr std::uint32_t kHeaderSize = 32 + 2 * (kCspName.size() + 1);  // fixed fields, name, terminator
static_assert(kHeaderSize == 164);
static_assert(12 + kHeaderSize + 4 + 16 + 16 + 4 + 32 == kEncryptionInfoSize);

}  // namespace

EncryptionInfo buildEncryptionInfo(const Salt& salt, const EncryptedVerifier& encryptedVerifier,
                                   const EncryptedVerifierHash& encryptedVerifierHash) {
  EncryptionInfo info{};
  std::uint8_t* const p = info.data();
  storeU16(p + 0, 3);  // version 3.2
  storeU16(p + 2, 2);
  storeU32(p + 4, kFlagsCryptoApiAes);
  storeU32(p + 8, kHeaderSize);

  std::uint8_t* const header = p + 12;
  storeU32(header + 0, kFlagsCryptoApiAes);
  storeU32(header + 8, kAlgIdAes128);
  storeU32(header + 12, kAlgIdSha1);
  storeU32(header + 16, 128);  // key bits
  storeU32(header + 20, kProviderAes);
  for (std::size_t i = 0; i < kCspName.size(); ++i) storeU16(header + 32 + 2 * i, kCspName[i]);

  std::uint8_t* const verifier = header + kHeaderSize;
  storeU32(verifier + 0, static_cast<std::uint32_t>(salt.size()));
  std::copy(salt.begin(), salt.end(), verifier + 4);
  std::copy(encryptedVerifier.begin(), encryptedVerifier.end(), verifier + 20);
  storeU32(verifier + 36, 20);  // SHA-1 digest size
  std::copy(encryptedVerifierHash.begin(), encryptedVerifierHash.end(), verifier + 40);
  return info;
}

Result<EncryptionInfoFields> readEncryptionInfo(ByteView stream) {
  if (stream.size() != kEncryptionInfoSize)
    return fail("EncryptionInfo is " + std::to_string(stream.size()) + " bytes");
  constexpr std::size_t kVerifier = 12 + kHeaderSize;
  EncryptionInfoFields fields;
  std::copy_n(stream.begin() + kVerifier + 4, fields.salt.size(), fields.salt.begin());
  std::copy_n(stream.begin() + kVerifier + 20, fields.encryptedVerifier.size(), fields.encryptedVerifier.begin());
  std::copy_n(stream.begin() + kVerifier + 40, fields.encryptedVerifierHash.size(),
              fields.encryptedVerifierHash.begin());
  const EncryptionInfo expected =
      buildEncryptionInfo(fields.salt, fields.encryptedVerifier, fields.encryptedVerifierHash);
  const auto differs = std::mismatch(expected.begin(), expected.end(), stream.begin());
  if (differs.first != expected.end()) {
    return fail("EncryptionInfo differs at byte " + std::to_string(differs.first - expected.begin()));
  }
  return fields;
}

}  // namespace zarvane::crypt
