// Pieces compressed with the igzip engine of the storage acceleration library:
// at its level 2 it compresses a converted sheet's XML about three times as fast
// as zlib's level 2, and a little smaller (51 MB of sheet XML: 0.05 s for 7.2 MB
// against 0.19 s for 7.3 MB).
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "workbook/deflate_piece.h"

namespace zarvane::workbook {
namespace {

class IsalCompressor final : public PieceCompressor {
 public:
  bool compress(ByteView input, Bytes& out) override {
    if (levelBuffer_.empty()) levelBuffer_.resize(ISAL_DEF_LVL2_DEFAULT);
    // Room well beyond the worst case of incompressible input (stored blocks of
    // 5 header bytes per 64 KiB, and the flush's empty stored block).
    scratch_.resize(input.size() + input.size() / 8 + 1024);
    isal_zstream stream;
    isal_deflate_init(&stream);
    stream.level = 2;
    stream.level_buf = levelBuffer_.data();
    stream.level_buf_size = static_cast<std::uint32_t>(levelBuffer_.size());
    stream.end_of_stream = 0;
    stream.flush = SYNC_FLUSH;
    stream.next_in = const_cast<std::uint8_t*>(input.data());
    stream.avail_in = static_cast<std::uint32_t>(input.size());
    stream.next_out = scratch_.data();
    stream.avail_out = static_cast<std::uint32_t>(scratch_.size());
    if (isal_deflate(&stream) != COMP_OK || stream.avail_in != 0) return false;
    out.assign(scratch_.data(), scratch_.data() + stream.total_out);
    return true;
  }

 private:
  Bytes levelBuffer_;  // the level's hash tables
  Bytes scratch_;      // room for the worst case, reused from piece to piece
};

}  // namespace

std::unique_ptr<PieceCompressor> PieceCompressor::create() { return std::make_unique<IsalCompressor>(); }

std::uint32_t crc32Update(std::uint32_t crc, ByteView data) {
  return crc32_gzip_refl(crc, data.data(), data.size());
}

}  // namespace zarvane::workbook
