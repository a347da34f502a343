// The fixed parameters of Agile Encryption as we write it: AES-256 in CBC mode,
// SHA-512, 16-byte salts, 100,000 hash iterations, the package in segments of
// 4,096 bytes; and the block keys that tell apart the values derived from one
// hash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crypt/standard/parameters.h"

namespace zarvane::crypt {

inline constexpr std::uint32_t kAgileSpinCount = 100000;
inline constexpr std::size_t kAgileSegmentSize = 4096;  // a multiple of the AES block size

using BlockKey = std::array<std::uint8_t, 8>;
// The password key encryptor's three values, each under its own key.
inline constexpr BlockKey kVerifierInputBlockKey = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
inline constexpr BlockKey kVerifierHashBlockKey = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
inline constexpr BlockKey kKeyValueBlockKey = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
// The data integrity's two values, each under the package key with its own IV.
inline constexpr BlockKey kHmacKeyBlockKey = {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
inline constexpr BlockKey kHmacValueBlockKey = {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};

}  // namespace zarvane::crypt
