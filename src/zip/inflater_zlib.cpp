#include <zlib.h>

#include "zip/inflater.h"

namespace zarvane::zip {
namespace {

class ZlibInflater final : public Inflater {
 public:
  ~ZlibInflater() override {
    if (ready_) inflateEnd(&stream_);
  }

  bool init() {
    ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
    return ready_;
  }

  Step inflate(ByteView input, std::span<std::uint8_t> out) override {
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(input.size());
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(out.size());
    const int rc = ::inflate(&stream_, Z_NO_FLUSH);
    Step step;
    step.consumed = input.size() - stream_.avail_in;
    step.produced = out.size() - stream_.avail_out;
    step.ended = rc == Z_STREAM_END;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      step.error = stream_.msg != nullptr ? stream_.msg : "invalid compressed data";
    }
    return step;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<Inflater> createZlibInflater() {
  auto inflater = std::make_unique<ZlibInflater>();
  if (!inflater->init()) return nullptr;
  return inflater;
}

}  // namespace zarvane::zip
