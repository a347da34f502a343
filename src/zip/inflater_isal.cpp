#include "zip/isal_calls.h"

#include <algorithm>

#include "zip/inflater.h"

namespace zarvane::zip {
namespace {

const char* errorText(int rc) {
  switch (rc) {
    case ISAL_INVALID_BLOCK: return "invalid block";
    case ISAL_INVALID_SYMBOL: return "invalid code";
    case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
    default: return "invalid compressed data";
  }
}

class IsalInflater final : public Inflater {
 public:
  IsalInflater() {
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_DEFLATE;
  }

  Step inflate(ByteView input, std::span<std::uint8_t> out) override {
    state_.next_in = const_cast<std::uint8_t*>(input.data());
    state_.avail_in = static_cast<std::uint32_t>(input.size());
    state_.next_out = out.data();
    state_.avail_out = static_cast<std::uint32_t>(out.size());
    const int rc = isal::inflate(&state_);
    Step step;
    // The engine may report more input left than it was given: at the end of a
    // stream it hands back the whole bytes of its read-ahead bit buffer by
    // moving next_in back, and those may have come in an earlier call; on some
    // invalid streams avail_in even wraps around below zero.
    const std::size_t left = state_.avail_in;
    step.consumed = input.size() - std::min(left, input.size());
    step.produced = out.size() - state_.avail_out;
    step.ended = state_.block_state == ISAL_BLOCK_FINISH;
    // Whole bytes left in the bit buffer at the end, or handed back beyond this
    // call's input, lie beyond the stream.
    step.takenPastEnd = step.ended && (state_.read_in_length >= 8 || left > input.size());
    if (rc < 0) step.error = errorText(rc);
    return step;
  }

 private:
  inflate_state state_;
};

}  // namespace

std::unique_ptr<Inflater> createIsalInflater() { return std::make_unique<IsalInflater>(); }

}  // namespace zarvane::zip
