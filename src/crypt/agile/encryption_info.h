// The "EncryptionInfo" stream of Agile Encryption (version 4.4): the version,
// the reserved value 0x40, then the XML descriptor: the key data (the package's
// cipher, hash and salt), the data integrity (the package's HMAC and its key,
// both encrypted) and the password key encryptor (its parameters, salt and the
// three values it protects). Every value has a fixed size, so the stream does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "base/error.h"
#include "crypt/primitives.h"
#include "crypt/standard/parameters.h"

namespace zarvane::crypt {

// The values that vary from file to file, as they are stored (encrypted where
// they are secret).
struct AgileEncryptionFields {
  Salt keyDataSalt;
  std::array<std::uint8_t, 64> encryptedHmacKey;
  std::array<std::uint8_t, 64> encryptedHmacValue;
  Salt passwordSalt;
  std::array<std::uint8_t, 16> encryptedVerifierHashInput;
  std::array<std::uint8_t, 64> encryptedVerifierHashValue;
  std::array<std::uint8_t, 32> encryptedKeyValue;
};

// Small enough for the mini stream, at the end of the file: it is filled in
// once the package, and with it the HMAC, has passed.
inline constexpr std::size_t kAgileEncryptionInfoSize = 1289;
using AgileEncryptionInfo = std::array<std::uint8_t, kAgileEncryptionInfoSize>;

AgileEncryptionInfo buildAgileEncryptionInfo(const AgileEncryptionFields& fields);

// The values of a stream that buildAgileEncryptionInfo wrote; fails for a
// stream that differs from it anywhere else.
Result<AgileEncryptionFields> readAgileEncryptionInfo(ByteView stream);

}  // namespace zarvane::crypt
