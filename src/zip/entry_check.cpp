#include "zip/entry_check.h"

#include <algorithm>
#include <cassert>

#include "zip/crc32.h"

namespace zarvane::zip {
namespace {

constexpr std::size_t kWindow = std::size_t{256} * 1024;  // scratch output per inflate call
constexpr std::size_t kMaxFeed = 1u << 30;                // the engines count in 32 bits

}  // namespace

EntryCheck::EntryCheck(std::string name, bool deflated, std::uint64_t size, std::uint32_t crc)
    : EntryCheck(std::move(name), deflated, size, crc, std::nullopt) {}
EntryCheck::EntryCheck(std::string name, bool deflated, std::uint64_t size, std::uint32_t crc,
                       std::optional<Inflater::Engine> engine)
    : name_(std::move(name)), deflated_(deflated), size_(size), crc_(crc), engine_(engine) {}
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
  if (ended_) return damaged("data after the end of the compressed stream");
  if (!inflater_) {
    inflater_ = engine_ ? Inflater::create(*engine_) : Inflater::create();
    if (!inflater_) return fail("zip: out of memory");
    // Small entries need no more scratch than they produce; a large buffer
    // would cost a fresh mapping and its page faults on every entry.
    scratch_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ + 1)));
  }
  for (;;) {
    // Never ask for more than the entry may still produce, plus one byte to
    // notice a stream that goes on beyond it.
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(scratch_.size(), size_ - produced_ + 1));
    std::uint8_t* target = scratch_.data();
    std::size_t outStart = 0;
    if (out != nullptr) {
      outStart = out->size();
      out->resize(outStart + room);
      target = out->data() + outStart;
    }
    const ByteView piece = data.first(std::min(data.size(), kMaxFeed));
    const Inflater::Step step = inflater_->inflate(piece, std::span(target, room));
    // The engines' contract: beyond it, the view below would leave the buffer.
    assert(step.consumed <= piece.size() && step.produced <= room);
    data = data.subspan(step.consumed);
    if (step.produced > size_ - produced_) {
      if (out != nullptr) out->resize(outStart + static_cast<std::size_t>(size_ - produced_));
      return damaged("larger than its declared size");
    }
    if (out != nullptr) out->resize(outStart + step.produced);
    runningCrc_ = crc32Update(runningCrc_, ByteView(target, step.produced));
    produced_ += step.produced;
    if (step.error != nullptr) return damaged(step.error);
    if (step.ended) {
      ended_ = true;
      if (!data.empty() || step.takenPastEnd) return damaged("data after the end of the compressed stream");
      return {};
    }
    // Done with this input once it is taken and no output is held back.
    if (data.empty() && step.produced < room) return {};
    if (step.consumed == 0 && step.produced == 0) return damaged("invalid compressed data");
  }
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
