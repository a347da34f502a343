// The XML descriptor of Agile Encryption (EncryptionInfo 4.4) as any writer
// lays it out: the key data (the package's cipher, hash and salt), the data
// integrity when there is one, and the password key encryptor, each with its
// own parameters. Only what this program can decrypt is taken: AES in CBC mode
// with 16-byte blocks and 128-, 192- or 256-bit keys, and SHA-1, SHA-256,
// SHA-384 or SHA-512.
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/error.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {

// The most bytes a descriptor may hold; the spreadsheet program's are some
// 1,200, with certificates a few KiB. A larger one is not read.
inline constexpr std::size_t kMaxAgileDescriptorSize = std::size_t{1} << 20;
// The most rounds a password key encryptor may ask for, as its schema allows.
inline constexpr std::uint32_t kMaxAgileSpinCount = 10'000'000;

// One element's cipher and hash.
struct AgileCipher {
  HashAlgorithm hash = HashAlgorithm::kSha512;
  std::size_t keyBytes = 0;  // 16, 24 or 32
  Bytes salt;                // saltSize bytes
};

struct AgileDescriptor {
  struct Integrity {
    Bytes encryptedHmacKey;  // whole blocks, at least the key data's hash long
    Bytes encryptedHmacValue;
  };
  AgileCipher keyData;
  std::optional<Integrity> integrity;
  AgileCipher passwordKey;
  std::uint32_t spinCount = 0;
  Bytes encryptedVerifierHashInput;  // whole blocks, at least the password salt long
  Bytes encryptedVerifierHashValue;  // whole blocks, at least the password hash long
  Bytes encryptedKeyValue;           // whole blocks, at least the package key long
};

// The descriptor of an EncryptionInfo stream whose version is 4.4 (the 8 bytes
// of version and reserved value included). Fails, with what is not as this
// program can read it, for a descriptor that is not well-formed, lacks an
// element or value, names a cipher, chaining, hash or size it does not read,
// has no password key encryptor, or is larger than kMaxAgileDescriptorSize.
Result<AgileDescriptor> readAgileDescriptor(ByteView encryptionInfo);

}  // namespace zarvane::crypt
