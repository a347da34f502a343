#include "zip/entry_check.h"

#include <zlib.h>

#include <algorithm>

#include "zip/crc32.h"

namespace zarvane::zip {
namespace {

constexpr std::size_t kWindow = 256 * 1024;  // scratch output per inflate call
constexpr std::size_t kMaxFeed = 1u << 30;    // zlib counts in 32 bits

}  // namespace

struct EntryCheck::Inflater {
  z_stream stream{};
  bool ready = false;
  Bytes scratch;
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
};

EntryCheck::EntryCheck(std::string name, bool deflated, std::uint64_t size, std::uint32_t crc)
    : name_(std::move(name)), deflated_(deflated), size_(size), crc_(crc) {}
EntryCheck::EntryCheck(EntryCheck&&) noexcept = default;
EntryCheck::~EntryCheck() = default;

Status EntryCheck::damaged(std::string_view reason) const {
  return fail("zip: damaged part " + name_ + ": " + std::string(reason));
}

Status EntryCheck::feed(ByteView data, Bytes* out) {
  if (data.empty()) return {};
  if (!deflated_) {
    if (data.size() > size_ - produced_) return damaged("larger than its declared size");
    runningCrc_ = crc32Update(runningCrc_, data);
    if (out != nullptr) out->insert(out->end(), data.begin(), data.end());
    produced_ += data.size();
    return {};
  }
  if (!inflater_) {
    inflater_ = std::make_unique<Inflater>();
    if (inflateInit2(&inflater_->stream, -MAX_WBITS) != Z_OK) return fail("zip: out of memory");
    inflater_->ready = true;
    // Small entries need no more scratch than they produce; a large buffer
    // would cost a fresh mapping and its page faults on every entry.
    inflater_->scratch.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ + 1)));
  }
  z_stream& stream = inflater_->stream;
  while (!data.empty()) {
    if (ended_) return damaged("data after the end of the compressed stream");
    const std::size_t piece = std::min(data.size(), kMaxFeed);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(piece);
    while (stream.avail_in > 0 && !ended_) {
      // Never ask for more than the entry may still produce, plus one byte to
      // notice a stream that goes on beyond it.
      const std::uint64_t allowed = size_ - produced_ + 1;
      const std::size_t room =
          static_cast<std::size_t>(std::min<std::uint64_t>(inflater_->scratch.size(), allowed));
      std::uint8_t* target = inflater_->scratch.data();
      std::size_t outStart = 0;
      if (out != nullptr) {
        outStart = out->size();
        out->resize(outStart + room);
        target = out->data() + outStart;
      }
      stream.next_out = target;
      stream.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&stream, Z_NO_FLUSH);
      const std::size_t got = room - stream.avail_out;
      if (got > size_ - produced_) {
        if (out != nullptr) out->resize(outStart + static_cast<std::size_t>(size_ - produced_));
        return damaged("larger than its declared size");
      }
      if (out != nullptr) out->resize(outStart + got);
      runningCrc_ = crc32Update(runningCrc_, ByteView(target, got));
      produced_ += got;
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc == Z_BUF_ERROR) {
        if (got == 0) break;  // needs more input
      } else if (rc != Z_OK) {
        return damaged(stream.msg != nullptr ? stream.msg : "invalid compressed data");
      }
    }
    if (ended_ && stream.avail_in > 0) return damaged("data after the end of the compressed stream");
    data = data.subspan(piece);
  }
  return {};
}

Status EntryCheck::finish() {
  if (deflated_ && !ended_) {
    // An empty stored-as-Deflate entry may hold no data at all only if it is
    // empty; anything else must reach the end of its stream.
    if (!(size_ == 0 && !inflater_)) return damaged("the compressed data ends early");
  }
  if (produced_ != size_) return damaged("shorter than its declared size");
  if (runningCrc_ != crc_) return damaged("checksum error");
  return {};
}

Result<Bytes> checkEntry(std::string name, bool deflated, std::uint64_t size, std::uint32_t crc, ByteView data,
                         bool keep) {
  EntryCheck check(std::move(name), deflated, size, crc);
  Bytes out;
  if (keep) out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{1} << 30)));
  if (auto fed = check.feed(data, keep ? &out : nullptr); !fed) return fail(fed.error());
  if (auto done = check.finish(); !done) return fail(done.error());
  return out;
}

}  // namespace zarvane::zip
