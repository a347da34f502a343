// The "EncryptionInfo" stream of Standard Encryption (version 3.2): how the
// package is encrypted, with the salt and the password verifier.
#pragma once

#include <array>
#include <cstdint>

#include "crypt/parameters.h"

namespace zarvane::crypt {

inline constexpr std::size_t kEncryptionInfoSize = 248;
using EncryptionInfo = std::array<std::uint8_t, kEncryptionInfoSize>;

EncryptionInfo buildEncryptionInfo(const Salt& salt, const EncryptedVerifier& encryptedVerifier,
                                   const EncryptedVerifierHash& encryptedVerifierHash);

}  // namespace zarvane::crypt
