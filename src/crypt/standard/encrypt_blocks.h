// AES-128 in ECB mode over zero-padded data: each 16-byte block on its own.
#pragma once

#include <cstddef>
#include <span>

#include "base/bytes.h"
#include "base/error.h"
#include "crypt/primitives.h"
#include "crypt/standard/parameters.h"

namespace zarvane::crypt {

// The length padded to whole blocks; 0 stays 0.
constexpr std::size_t paddedLength(std::size_t length) {
  return (length + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
}

// The data padded with zero bytes to whole blocks, encrypted under the key.
// Fails when the AES backend does.
Result<Bytes> encryptBlocks(const AesKey& key, ByteView data);

// The same into out, which holds exactly paddedLength(data.size()) bytes and does
// not overlap data; for callers that encrypt straight into their final buffer.
// On failure out holds no usable bytes.
[[nodiscard]] Status encryptBlocksInto(AesEcb& cipher, ByteView data, std::span<std::uint8_t> out);

}  // namespace zarvane::crypt
