// The "EncryptionInfo" stream of Standard Encryption (version 3.2): how the
// package is encrypted, with the salt and the password verifier.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/error.h"
#include "crypt/standard/parameters.h"

namespace zarvane::crypt {

inline constexpr std::size_t kEncryptionInfoSize = 248;
using EncryptionInfo = std::array<std::uint8_t, kEncryptionInfoSize>;

EncryptionInfo buildEncryptionInfo(const Salt& salt, const EncryptedVerifier& encryptedVerifier,
                                   const EncryptedVerifierHash& encryptedVerifierHash);

// The values of a stream that buildEncryptionInfo wrote; fails for a stream
// that differs from it anywhere else.
struct EncryptionInfoFields {
  Salt salt;
  EncryptedVerifier encryptedVerifier;
  EncryptedVerifierHash encryptedVerifierHash;
};
Result<EncryptionInfoFields> readEncryptionInfo(ByteView stream);

}  // namespace zarvane::crypt
