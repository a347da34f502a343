// Raw Deflate (no zlib or gzip wrapper) for the ZIP entries the save writes
// anew. Large inputs are cut into blocks that are compressed in parallel and
// joined by sync flushes into one valid stream, as pigz does; each block starts
// without a dictionary, which costs well under 1% of size at these block sizes.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::workbook {

// Chosen by measurement (bench/locking, levels-converted): on a converted sheet
// of 65,536 x 20 text cells (48 MB of XML) level 2 takes 0.15 s of CPU for
// 4.1 MB, level 1 0.18 s for 5.7 MB, level 6 0.97 s for 3.9 MB; on an ordinary
// large worksheet level 2 is some 7% smaller than level 1 for a similar time.
inline constexpr int kDeflateLevel = 2;

struct Deflated {
  Bytes data;
  std::uint32_t crc = 0;  // CRC-32 of the input
};

// Fails only when zlib cannot allocate its state.
Result<Deflated> deflateBytes(ByteView input, int level = kDeflateLevel);

}  // namespace zarvane::workbook
