// Pieces compressed with igzip (libisal) at its level 2, the level chosen for
// converted sheets (bench/README.md has the figures).
#include "zip/isal_calls.h"

#include <algorithm>

#include "zip/deflate_piece.h"

namespace zarvane::zip {
namespace {

class IsalCompressor final : public PieceCompressor {
 public:
  bool compress(ByteView input, Bytes& out) override {
    if (levelBuffer_.empty()) levelBuffer_.resize(ISAL_DEF_LVL2_DEFAULT);
    // Room for what XML usually compresses to; more is added when the data
    // turns out to need it, up to the worst case of stored blocks.
    scratch_.resize(std::max<std::size_t>(scratch_.size(), input.size() / 4 + 4096));
    isal_zstream stream;
    isal_deflate_init(&stream);
    stream.level = 2;
    stream.level_buf = levelBuffer_.data();
    stream.level_buf_size = static_cast<std::uint32_t>(levelBuffer_.size());
    stream.end_of_stream = 0;
    stream.flush = SYNC_FLUSH;
    stream.next_in = const_cast<std::uint8_t*>(input.data());
    stream.avail_in = static_cast<std::uint32_t>(input.size());
    for (;;) {
      stream.next_out = scratch_.data() + stream.total_out;
      stream.avail_out = static_cast<std::uint32_t>(scratch_.size() - stream.total_out);
      if (isal::deflate(&stream) != COMP_OK) return false;
      // Done once all input is taken and the flush fitted.
      if (stream.avail_in == 0 && stream.avail_out > 0) break;
      if (scratch_.size() > input.size() + input.size() / 8 + (1 << 20)) return false;
      scratch_.resize(scratch_.size() * 2);
    }
    out.assign(scratch_.data(), scratch_.data() + stream.total_out);
    return true;
  }

 private:
  Bytes levelBuffer_;  // the level's hash tables
  Bytes scratch_;      // reused from piece to piece
};

}  // namespace

std::unique_ptr<PieceCompressor> PieceCompressor::create() { return std::make_unique<IsalCompressor>(); }

}  // namespace zarvane::zip
