// The compression backend behind deflate.h: one piece of a raw Deflate stream
// at a time. A piece is compressed without history from earlier pieces and ends
// with a sync flush (byte-aligned, not final), so pieces join into one stream
// that the two bytes of kFinalBlock close.
#pragma once

#include <cstdint>
#include <memory>

#include "base/bytes.h"

namespace zarvane::workbook {

// An empty final block with fixed codes: what closes a stream of sync-flushed pieces.
inline constexpr std::uint8_t kFinalBlock[] = {0x03, 0x00};

class PieceCompressor {
 public:
  virtual ~PieceCompressor() = default;
  // Nothing when the backend cannot allocate its state.
  static std::unique_ptr<PieceCompressor> create();
  // Replaces out with the compressed piece, sized exactly; false when the
  // backend fails.
  virtual bool compress(ByteView input, Bytes& out) = 0;
};

// CRC-32 (as ZIP and gzip use it) of data, continuing from crc.
std::uint32_t crc32Update(std::uint32_t crc, ByteView data);
// The CRC of A followed by B from the CRCs of both and B's length.
std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

}  // namespace zarvane::workbook
