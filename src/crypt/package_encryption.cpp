/*
 * Turns an EncryptionInfo stream into a descriptor and tries a password against it.
 * readPackageEncryption picks the Standard or the Agile reader by version; unlockPackage converts
 * the password once and follows the kind the variant holds. Both unlock paths derive a key,
 * decrypt the stored verifier and its stored hash, hash the verifier again and compare: a mismatch
 * gives an empty optional, a primitive's failure an error. The Agile path then decrypts a separate
 * package key and, where the descriptor has them, the HMAC key and value, which it hands on
 * without comparing them with the package.
 */
#include "crypt/package_encryption.h"

#include <algorithm>
#include <string>

#include "crypt/agile/derive_key.h"
#include "crypt/agile/parameters.h"
#include "crypt/password.h"
#include "crypt/standard/derive_key.h"

namespace zarvane::crypt {
namespace {

constexpr std::uint32_t kFlagCryptoApi = 0x04;
constexpr std::uint32_t kFlagExternal = 0x10;
constexpr std::uint32_t kFlagAes = 0x20;
constexpr std::uint32_t kAlgIdAes128 = 0x660E;
constexpr std::uint32_t kAlgIdAes192 = 0x660F;
constexpr std::uint32_t kAlgIdAes256 = 0x6610;
constexpr std::uint32_t kAlgIdSha1 = 0x8004;
constexpr std::size_t kHeaderFixedSize = 32;                 // the header's fields before the CSP name
// 72 bytes in all. The hash takes 32 because a 20-byte SHA-1 digest is padded to two AES blocks.
constexpr std::size_t kVerifierSize = 4 + 16 + 16 + 4 + 32;  // salt size, salt, verifier, hash size, hash

std::unexpected<Error> notRead(std::string_view what) {
  return fail("EncryptionInfo: " + std::string(what), ErrorKind::kContent);
}

// The AES key size an EncryptionHeader names: AlgID and KeySize must agree
// (AlgID 0 with fAES means AES-128).
std::optional<std::size_t> standardKeyBytes(std::uint32_t algId, std::uint32_t keyBits) {
  std::size_t bytes = 0;
  switch (algId) {
    case 0:
    case kAlgIdAes128: bytes = 16; break;
    case kAlgIdAes192: bytes = 24; break;
    case kAlgIdAes256: bytes = 32; break;
    default: return std::nullopt;
  }
  // AlgID 0x660F with a KeySize of 256 is refused here: 24 * 8 is 192.
  if (keyBits != bytes * 8) return std::nullopt;
  return bytes;
}

// Standard Encryption: the version, the flags, the header (its size first) and
// the verifier after it.
Result<StandardDescriptor> readStandard(ByteView stream) {
  if (stream.size() < 12) return notRead("too short");
  const std::uint32_t headerSize = loadU32(stream.data() + 8);
  // The order of the tests keeps the unsigned subtractions from wrapping: 12 bytes are known to be
  // there, and the header fits in the rest before its size is taken off. A 200-byte stream with a
  // 120-byte header leaves 68 bytes, fewer than the verifier's 72, and is refused.
  if (headerSize < kHeaderFixedSize || headerSize > stream.size() - 12 ||
      stream.size() - 12 - headerSize < kVerifierSize) {
    return notRead("the header's size");
  }
  const std::uint8_t* header = stream.data() + 12;
  const std::uint32_t flags = loadU32(header);
  // Both required bits must be set and the external one clear: 0x24 passes, 0x04 and 0x34 do not.
  if ((flags & (kFlagCryptoApi | kFlagAes)) != (kFlagCryptoApi | kFlagAes) || (flags & kFlagExternal) != 0) {
    return notRead("Standard Encryption other than AES");
  }
  const auto keyBytes = standardKeyBytes(loadU32(header + 8), loadU32(header + 16));
  const std::uint32_t hashId = loadU32(header + 12);
  if (!keyBytes || (hashId != 0 && hashId != kAlgIdSha1)) {
    return notRead("Standard Encryption other than AES with SHA-1");
  }
  // Found by the header's stated size, not the fixed 32 bytes, which skips a CSP name of any
  // length.
  const std::uint8_t* verifier = header + headerSize;
  // The size at offset 36 counts the digest's 20 bytes, not the 32 encrypted bytes that follow it
  // at offset 40.
  if (loadU32(verifier) != sizeof(Salt) || loadU32(verifier + 36) != sizeof(Sha1Digest)) {
    return notRead("the verifier's sizes");
  }
  StandardDescriptor descriptor;
  descriptor.keyBytes = *keyBytes;
  std::copy_n(verifier + 4, descriptor.salt.size(), descriptor.salt.begin());
  std::copy_n(verifier + 20, descriptor.encryptedVerifier.size(), descriptor.encryptedVerifier.begin());
  std::copy_n(verifier + 40, descriptor.encryptedVerifierHash.size(), descriptor.encryptedVerifierHash.begin());
  return descriptor;
}

// The derived key both decrypts the verifier and is the package's key, so a match hands it over as
// it stands.
Result<std::optional<PackageKey>> unlockStandard(const StandardDescriptor& descriptor, ByteView password) {
  auto key = deriveKeyOfLength(password, descriptor.salt, descriptor.keyBytes);
  if (!key) return fail(key.error());
  auto cipher = AesEcb::create(*key, CipherDirection::kDecrypt);
  if (!cipher) return fail(cipher.error());
  Verifier verifier;
  EncryptedVerifierHash hash;
  if (auto done = cipher->decryptBlocks(descriptor.encryptedVerifier.data(), verifier.data(), 1); !done) {
    return fail(done.error());
  }
  if (auto done = cipher->decryptBlocks(descriptor.encryptedVerifierHash.data(), hash.data(), 2); !done) {
    return fail(done.error());
  }
  auto sha1 = Sha1::create();
  if (!sha1) return fail(sha1.error());
  if (auto hashed = sha1->update(verifier); !hashed) return fail(hashed.error());
  const auto digest = sha1->finish();
  if (!digest) return fail(digest.error());
  // The digest sets the length compared: 20 bytes, leaving out the 12 bytes of padding at the end
  // of hash.
  if (!std::equal(digest->begin(), digest->end(), hash.begin())) return std::optional<PackageKey>();
  PackageKey opened;
  opened.key = std::move(*key);
  return std::optional<PackageKey>(std::move(opened));
}

// value decrypted under key in CBC mode from iv.
Result<Bytes> decryptValue(ByteView key, const AesIv& iv, const Bytes& value) {
  auto cipher = AesCbc::create(key, CipherDirection::kDecrypt);
  if (!cipher) return fail(cipher.error());
  // Nothing is stripped: the result is as long as value, and the callers cut the padding off
  // themselves.
  Bytes plain(value.size());
  if (auto done = cipher->run(iv, value.data(), plain.data(), value.size() / kAesBlockSize); !done) {
    return fail(done.error());
  }
  return plain;
}

// The password key encryptor's value under blockKey: its key from the
// password's hash, its IV the encryptor's salt.
Result<Bytes> passwordValue(Hash& hash, const AgileCipher& cipher, const Digest& passwordHash, const BlockKey& blockKey,
                            const Bytes& value) {
  const auto key = agileKeyOf(hash, passwordHash, blockKey, cipher.keyBytes);
  if (!key) return fail(key.error());
  // The password encryptor's three values differ in their key, not their IV: blockKey goes into
  // the key alone, and the IV is made with an empty one.
  const auto iv = agileIvOf(hash, cipher.salt, {});
  if (!iv) return fail(iv.error());
  return decryptValue(*key, *iv, value);
}

// The data integrity's value under blockKey: the package key, an IV from the
// key data's salt.
Result<Digest> integrityValue(Hash& hash, const Bytes& packageKey, const AgileCipher& keyData, const BlockKey& blockKey,
                              const Bytes& value) {
  // The other way round from passwordValue: both integrity values share the package key, and
  // blockKey sets their IVs apart.
  const auto iv = agileIvOf(hash, keyData.salt, blockKey);
  if (!iv) return fail(iv.error());
  const auto plain = decryptValue(packageKey, *iv, value);
  if (!plain) return fail(plain.error());
  Digest digest;
  digest.size = digestSize(keyData.hash);
  // Drops the padding: for SHA-1, 20 bytes of a 32-byte value are kept. The value must hold at
  // least a digest of keyData.hash.
  std::copy_n(plain->begin(), digest.size, digest.bytes.begin());
  return digest;
}

Result<std::optional<PackageKey>> unlockAgile(const AgileDescriptor& descriptor, ByteView password) {
  const AgileCipher& passwordKey = descriptor.passwordKey;
  // One context serves the password hash, the derived keys and IVs and the verifier's check in
  // turn. This works because finish starts it afresh; bytes left over from one step would spoil
  // the next digest.
  auto hash = Hash::create(passwordKey.hash);
  if (!hash) return fail(hash.error());
  const auto passwordHash = agilePasswordHashOf(*hash, password, passwordKey.salt, descriptor.spinCount);
  if (!passwordHash) return fail(passwordHash.error());
  const auto input =
      passwordValue(*hash, passwordKey, *passwordHash, kVerifierInputBlockKey, descriptor.encryptedVerifierHashInput);
  if (!input) return fail(input.error());
  const auto stored =
      passwordValue(*hash, passwordKey, *passwordHash, kVerifierHashBlockKey, descriptor.encryptedVerifierHashValue);
  if (!stored) return fail(stored.error());
  // The verifier is as long as the salt; its hash is stored padded to blocks.
  if (auto hashed = hash->update(ByteView(*input).first(passwordKey.salt.size())); !hashed) return fail(hashed.error());
  const auto expected = hash->finish();
  if (!expected) return fail(expected.error());
  // Compares as many bytes as the password encryptor's hash yields, so the padding after the
  // stored digest plays no part.
  if (!std::equal(expected->view().begin(), expected->view().end(), stored->begin())) {
    return std::optional<PackageKey>();
  }
  // The package key is stored encrypted, not derived from the password, so it is decrypted once
  // the verifier has matched.
  auto keyValue = passwordValue(*hash, passwordKey, *passwordHash, kKeyValueBlockKey, descriptor.encryptedKeyValue);
  if (!keyValue) return fail(keyValue.error());
  // Cuts the padding: a 24-byte AES-192 key comes out of two blocks as 32 bytes.
  keyValue->resize(descriptor.keyData.keyBytes);

  PackageKey opened;
  opened.agile = true;
  // Has to come before the integrity values, which are decrypted under opened.key.
  opened.key = std::move(*keyValue);
  opened.hash = descriptor.keyData.hash;
  opened.keyDataSalt = descriptor.keyData.salt;
  if (descriptor.integrity) {
    // A second context, since the key data may name another hash than the password encryptor does.
    auto keyDataHash = Hash::create(descriptor.keyData.hash);
    if (!keyDataHash) return fail(keyDataHash.error());
    const auto hmacKey = integrityValue(*keyDataHash, opened.key, descriptor.keyData, kHmacKeyBlockKey,
                                        descriptor.integrity->encryptedHmacKey);
    if (!hmacKey) return fail(hmacKey.error());
    const auto storedHmac = integrityValue(*keyDataHash, opened.key, descriptor.keyData, kHmacValueBlockKey,
                                           descriptor.integrity->encryptedHmacValue);
    if (!storedHmac) return fail(storedHmac.error());
    opened.integrity = PackageKey::Integrity{*hmacKey, *storedHmac};
  }
  return std::optional<PackageKey>(std::move(opened));
}

}  // namespace

Result<PackageEncryption> readPackageEncryption(ByteView encryptionInfo) {
  if (encryptionInfo.size() < 8) return notRead("too short");
  const std::uint16_t major = loadU16(encryptionInfo.data());
  const std::uint16_t minor = loadU16(encryptionInfo.data() + 2);
  // The minor version decides first: 2.2, 3.2 and 4.2 are Standard, 4.4 is Agile, and 3.3, say,
  // falls through to the error that names it.
  if (minor == 2 && major >= 2 && major <= 4) {
    auto standard = readStandard(encryptionInfo);
    if (!standard) return fail(standard.error());
    return PackageEncryption(*standard);
  }
  if (major == 4 && minor == 4) {
    auto agile = readAgileDescriptor(encryptionInfo);
    if (!agile) return fail(agile.error());
    return PackageEncryption(std::move(*agile));
  }
  return notRead("version " + std::to_string(major) + "." + std::to_string(minor) +
                 " is neither Standard nor Agile Encryption");
}

Result<std::optional<PackageKey>> unlockPackage(const PackageEncryption& encryption, std::string_view password) {
  const auto units = passwordBytes(password);
  if (!units) return std::optional<PackageKey>();  // no writer protects with such a password
  // The variant has two alternatives, so whatever is not Standard is Agile below.
  if (const auto* standard = std::get_if<StandardDescriptor>(&encryption)) return unlockStandard(*standard, *units);
  return unlockAgile(std::get<AgileDescriptor>(encryption), *units);
}

}  // namespace zarvane::crypt
