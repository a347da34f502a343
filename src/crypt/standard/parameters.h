// The fixed parameters of Standard Encryption as we write it: AES-128 in ECB
// mode, SHA-1, a 16-byte salt and verifier, 50,000 hash iterations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zarvane::crypt {

inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::uint32_t kSpinCount = 50000;

using Salt = std::array<std::uint8_t, 16>;
using Verifier = std::array<std::uint8_t, 16>;
using EncryptedVerifier = std::array<std::uint8_t, 16>;
// The verifier's SHA-1 digest, zero padded to whole AES blocks, encrypted.
using EncryptedVerifierHash = std::array<std::uint8_t, 32>;

}  // namespace zarvane::crypt
