// CRC-32 as ZIP stores it (the reflected polynomial of gzip and PNG).
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace zarvane::zip {

// The CRC of data, continuing from crc (0 for the first piece).
std::uint32_t crc32Update(std::uint32_t crc, ByteView data);

// The CRC of A followed by B, from the CRCs of both and B's length.
std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

}  // namespace zarvane::zip
