// Raw Deflate decompression, a piece of input at a time, for the entry check.
// Two engines read the same streams: igzip (libisal), used where the program
// is built with it, and zlib, always present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/bytes.h"

namespace zarvane::zip {

class Inflater {
 public:
  enum class Engine { kIsal, kZlib };

  virtual ~Inflater() = default;
  // The engine the program is built with; nothing when it cannot allocate its state.
  static std::unique_ptr<Inflater> create();
  // That engine; nothing when this build lacks it or it cannot allocate its state.
  static std::unique_ptr<Inflater> create(Engine engine);

  struct Step {
    std::size_t consumed = 0;  // input bytes taken; never more than this call's input
    std::size_t produced = 0;  // output bytes written; never more than out holds
    bool ended = false;        // the stream's final block is complete; no more output
    // With ended: input beyond the stream was taken in, in this call or an
    // earlier one, and is not among the input left over by this call.
    bool takenPastEnd = false;
    const char* error = nullptr;  // the data is not a valid Deflate stream
  };
  // Decompresses input into out until the input is used up (output still held
  // back is given on a later call, with or without more input), out is full,
  // the stream ends or the data turns out invalid. Each span is below 1 GiB.
  // Input past consumed is the caller's to give again (or, after the end, data
  // beyond the stream); an engine that hands back more than this call's input
  // counts the excess as taken past the end.
  virtual Step inflate(ByteView input, std::span<std::uint8_t> out) = 0;
};

}  // namespace zarvane::zip
