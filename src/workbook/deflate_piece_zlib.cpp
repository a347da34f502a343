// Pieces compressed with zlib, where the faster engine is not available (the
// Windows build). Level 2 was chosen by measurement on a converted sheet of
// 65,536 x 20 text cells (48 MB of XML): 0.15 s of CPU for 4.1 MB, against
// 0.18 s for 5.7 MB at level 1 and 0.97 s for 3.9 MB at level 6.
#include <zlib.h>

#include <algorithm>

#include "workbook/deflate_piece.h"

namespace zarvane::workbook {
namespace {

constexpr int kLevel = 2;

class ZlibCompressor final : public PieceCompressor {
 public:
  ~ZlibCompressor() override {
    if (ready_) deflateEnd(&stream_);
  }

  bool init() {
    ready_ = deflateInit2(&stream_, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return ready_;
  }

  bool compress(ByteView input, Bytes& out) override {
    if (deflateReset(&stream_) != Z_OK) return false;
    scratch_.resize(deflateBound(&stream_, static_cast<uLong>(input.size())) + 16);
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(input.size());
    stream_.next_out = scratch_.data();
    stream_.avail_out = static_cast<uInt>(scratch_.size());
    if (deflate(&stream_, Z_SYNC_FLUSH) != Z_OK || stream_.avail_in != 0) return false;
    out.assign(scratch_.data(), scratch_.data() + (scratch_.size() - stream_.avail_out));
    return true;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
  Bytes scratch_;
};

}  // namespace

std::unique_ptr<PieceCompressor> PieceCompressor::create() {
  auto compressor = std::make_unique<ZlibCompressor>();
  if (!compressor->init()) return nullptr;
  return compressor;
}

std::uint32_t crc32Update(std::uint32_t crc, ByteView data) {
  // zlib takes lengths in uInt: feed it in slices that fit.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  for (std::size_t at = 0; at < data.size(); at += kSlice) {
    const std::size_t length = std::min(kSlice, data.size() - at);
    crc = static_cast<std::uint32_t>(crc32(crc, data.data() + at, static_cast<uInt>(length)));
  }
  return crc;
}

}  // namespace zarvane::workbook
