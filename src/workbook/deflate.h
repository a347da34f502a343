// Raw Deflate (no zlib or gzip wrapper) for the ZIP entries the save writes
// anew. Large inputs are cut into blocks that are compressed in parallel and
// joined by sync flushes into one valid stream, as pigz does; each block starts
// without a dictionary, which costs well under 1% of size at these block sizes.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::workbook {

// Chosen by measurement (bench/locking): on generated worksheets level 1 is
// about 4x as fast as level 6 for output some 25% larger.
inline constexpr int kDeflateLevel = 1;

struct Deflated {
  Bytes data;
  std::uint32_t crc = 0;  // CRC-32 of the input
};

// Fails only when zlib cannot allocate its state.
Result<Deflated> deflateBytes(ByteView input, int level = kDeflateLevel);

}  // namespace zarvane::workbook
