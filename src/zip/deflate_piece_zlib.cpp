// Pieces compressed with zlib at level 2, the level chosen for converted sheets
// (bench/README.md has the figures); for builds without libisal.
#include <zlib.h>

#include "zip/deflate_piece.h"

namespace zarvane::zip {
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

}  // namespace zarvane::zip
