#include "zip/self_check.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "platform/fault_seam.h"
#include "zip/crc32.h"
#include "zip/deflate.h"
#include "zip/entry_check.h"
#include "zip/inflater.h"

namespace zarvane::zip {
namespace {

bool right(std::string_view engine, ByteView answer, ByteView known) {
  return platform::fault::answerIs(engine, answer, known);
}

std::array<std::uint8_t, 4> littleEndian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

constexpr std::string_view kCrc32 = "CRC-32";

// The check value of "123456789", whole and put together from two pieces.
bool crc32Right() {
  const ByteView text = asBytes("123456789");
  const std::uint32_t whole = crc32Update(0, text);
  const std::uint32_t joined = crc32Combine(crc32Update(0, text.first(4)), crc32Update(0, text.subspan(4)), 5);
  const auto known = littleEndian(0xcbf43926);
  return right(kCrc32, littleEndian(whole), known) && right(kCrc32, littleEndian(joined), known);
}

// Whether the inflater of engine makes `expected` of the raw Deflate stream.
bool inflates(std::optional<Inflater::Engine> engine, std::string_view name, ByteView stream, ByteView expected) {
  EntryCheck check("check", true, expected.size(), crc32Update(0, expected), engine);
  Bytes out;
  return check.feed(stream, &out) && check.finish() && right(name, out, expected);
}

// 64 KiB of varied text, as sheet XML is.
Bytes sampleText() {
  std::string text;
  for (int row = 1; text.size() < 65536; ++row) {
    text += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" t=\"inlineStr\"><is><t>" +
            std::to_string(row * 7919 % 100003) + " units</t></is></c></row>";
  }
  return Bytes(text.begin(), text.end());
}

constexpr std::string_view kDeflate = "Deflate";

bool deflateRight(const std::vector<Inflater::Engine>& inflaters) {
  const Bytes text = sampleText();
  auto deflated = deflateBytes(text);
  if (!deflated || deflated->inputSize != text.size()) return false;
  const Bytes stream = deflated->joined();
  const Bytes sent = platform::fault::answerSpoiled(kDeflate) ? Bytes(stream.begin(), stream.end() - 1) : stream;
  return std::ranges::all_of(inflaters, [&](Inflater::Engine engine) {
    EntryCheck check("check", true, text.size(), deflated->crc, engine);
    Bytes out;
    return check.feed(sent, &out) && check.finish() && out == text;
  });
}

constexpr std::string_view kInflateZlib = "inflate (zlib)";
constexpr std::string_view kInflateIsal = "inflate (igzip)";

// A raw Deflate stream of known text, made by an independent zlib.
bool inflaterRight(Inflater::Engine engine, std::string_view name) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "The engines are checked before the first cycle. ";
  const Bytes stream = hexBytes(
      "edcac10d00111844e156a682ad4603fcc69215125c74bf7a709de3cbfb5c26d8ded238e1076199f6312230f593ebec54c65cb06d950f"
      "9cbcb"
      "cbcbcbcbcfcb5ff01");
  return inflates(engine, name, stream, asBytes(text));
}

}  // namespace

std::optional<std::string_view> selfCheck() {
  try {
    std::vector<Inflater::Engine> inflaters = {Inflater::Engine::kZlib};
    if (Inflater::create(Inflater::Engine::kIsal)) inflaters.push_back(Inflater::Engine::kIsal);
    if (!crc32Right()) return kCrc32;
    if (!inflaterRight(Inflater::Engine::kZlib, kInflateZlib)) return kInflateZlib;
    if (inflaters.size() > 1 && !inflaterRight(Inflater::Engine::kIsal, kInflateIsal)) return kInflateIsal;
    if (!deflateRight(inflaters)) return kDeflate;
    return std::nullopt;
  } catch (...) {
    return "the checks themselves (out of memory)";
  }
}

}  // namespace zarvane::zip
