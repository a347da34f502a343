// Raw Deflate data through the entry check under libFuzzer, with every engine
// this build has, fed whole (output kept) and in pieces the input picks (output
// only checked, as a spilled part is). zlib's own inflate is the oracle: data
// that it reads as one complete stream with nothing after it passes with that
// stream's size and CRC and gives the same bytes; anything else fails. No
// verdict depends on the engine or the pieces, and no check produces more than
// its entry declares.
//
// Input: one byte that picks the piece size, then the data.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "zip/entry_check.h"

using namespace zarvane;

namespace {

// Larger streams add little but the cost of clearing their buffers.
constexpr std::size_t kMaxOutput = std::size_t{1} << 16;

struct Oracle {
  bool valid = false;  // one complete stream of at most kMaxOutput bytes, nothing after it
  Bytes out;
};

Oracle inflateWithZlib(ByteView data) {
  static Bytes buffer(kMaxOutput + 1);
  Oracle oracle;
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) std::abort();
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = buffer.data();
  stream.avail_out = static_cast<uInt>(buffer.size());
  const int rc = inflate(&stream, Z_FINISH);
  oracle.valid = rc == Z_STREAM_END && stream.avail_in == 0 && stream.total_out <= kMaxOutput;
  oracle.out.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(stream.total_out));
  inflateEnd(&stream);
  return oracle;
}

// Whether the entry passes; its output in *out when given.
bool passes(ByteView data, std::size_t piece, zip::Inflater::Engine engine, std::uint64_t size, std::uint32_t crc,
            Bytes* out) {
  zip::EntryCheck check("part", true, size, crc, engine);
  Status status;
  for (std::size_t at = 0; at < data.size() && status; at += piece) {
    status = check.feed(data.subspan(at, std::min(piece, data.size() - at)), out);
  }
  if (status) status = check.finish();
  if (out != nullptr && out->size() > size) std::abort();
  return status.has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + bytes[0] % 64;
  const ByteView data(bytes + 1, size - 1);
  const Oracle oracle = inflateWithZlib(data);
  // Data zlib rejects is declared a little larger than what zlib made of it:
  // room for an engine that reads on, without clearing large buffers each run.
  const std::uint64_t declared = oracle.valid ? oracle.out.size() : std::min(oracle.out.size() + 4096, kMaxOutput);
  const auto crc = static_cast<std::uint32_t>(crc32(0, oracle.out.data(), static_cast<uInt>(oracle.out.size())));
  for (const zip::Inflater::Engine engine : {zip::Inflater::Engine::kZlib, zip::Inflater::Engine::kIsal}) {
    if (!zip::Inflater::create(engine)) continue;  // not in this build
    Bytes out;
    if (passes(data, data.size() + 1, engine, declared, crc, &out) != oracle.valid) std::abort();
    if (oracle.valid && out != oracle.out) std::abort();
    if (passes(data, piece, engine, declared, crc, nullptr) != oracle.valid) std::abort();
    // One byte less declared than the stream holds never passes.
    if (oracle.valid && !oracle.out.empty() && passes(data, piece, engine, declared - 1, crc, nullptr)) {
      std::abort();
    }
  }
  return 0;
}
