// The compression engine behind deflate.h: one piece of a raw Deflate stream at
// a time. A piece is compressed without history from earlier pieces and ends
// with a sync flush (byte-aligned, not final), so pieces join into one stream
// that the two bytes of kFinalBlock close. The engine is igzip (libisal) or
// zlib, chosen when the program is built.
#pragma once

#include <cstdint>
#include <memory>

#include "base/bytes.h"

namespace zarvane::zip {

// An empty final block with fixed codes: what closes a stream of sync-flushed pieces.
inline constexpr std::uint8_t kFinalBlock[] = {0x03, 0x00};

class PieceCompressor {
 public:
  virtual ~PieceCompressor() = default;
  // Nothing when the engine cannot allocate its state.
  static std::unique_ptr<PieceCompressor> create();
  // Replaces out with the compressed piece, sized exactly; false when the
  // engine fails.
  virtual bool compress(ByteView input, Bytes& out) = 0;
};

}  // namespace zarvane::zip
