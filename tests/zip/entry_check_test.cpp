#include "zip/entry_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "platform/fs.h"

namespace zarvane::zip {
namespace {

Bytes rawDeflate(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&stream, text.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

std::uint32_t crcOf(const std::string& text) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
}

// A damaged Deflate stream as found in a real file, with the size and CRC its
// entry declared.
struct Stream {
  const char* fixture;  // in tests/fixtures/zip
  std::uint64_t size;
  std::uint32_t crc;
};

// The data of xl/worksheets/sheet1.xml in workbook/open-consumed-past-piece.xlsx
// (found by fuzzing): igzip, meeting a distance too far back, reported more
// input left than it was given.
constexpr Stream kConsumedPastPiece{"consumed-past-piece.deflate", 768, 0x4de707a5};

struct Case {
  const char* label;
  bool deflated;
  std::int64_t sizeDelta;  // declared size minus true size
  std::uint32_t crcXor;
  int tailGarbage;                 // bytes appended to the data
  int cut;                         // bytes removed from the end of the data
  const char* reason;              // nullptr: the entry passes
  const Stream* stream = nullptr;  // the data, when not the text compressed or stored
};

// Both engines read the same streams the same way; a build without igzip
// checks zlib alone.
std::vector<Inflater::Engine> engines() {
  std::vector<Inflater::Engine> available;
  for (const Inflater::Engine engine : {Inflater::Engine::kIsal, Inflater::Engine::kZlib}) {
    if (Inflater::create(engine)) available.push_back(engine);
  }
  return available;
}

TEST(EntryCheckTest, AcceptsExactEntriesAndRejectsEveryLie) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "row " + std::to_string(i * 7919 % 10007) + ";";
  const Case cases[] = {
      {"deflate exact", true, 0, 0, 0, 0, nullptr},
      {"stored exact", false, 0, 0, 0, 0, nullptr},
      {"deflate declares less", true, -1, 0, 0, 0, "larger than its declared size"},
      {"deflate declares more", true, 5, 0, 0, 0, "shorter than its declared size"},
      {"stored declares less", false, -1, 0, 0, 0, "larger than its declared size"},
      {"stored declares more", false, 1, 0, 0, 0, "shorter than its declared size"},
      {"deflate wrong crc", true, 0, 1, 0, 0, "checksum error"},
      {"stored wrong crc", false, 0, 0x80000000u, 0, 0, "checksum error"},
      {"deflate data after the stream", true, 0, 0, 3, 0, "data after the end"},
      {"deflate cut short", true, 0, 0, 0, 10, "ends early"},
      {"deflate distance too far back", true, 0, 0, 0, 0, "invalid distance too far back", &kConsumedPastPiece},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes data = c.deflated ? rawDeflate(text) : Bytes(text.begin(), text.end());
    std::uint64_t trueSize = text.size();
    std::uint32_t trueCrc = crcOf(text);
    if (c.stream != nullptr) {
      auto bytes = platform::readFile(std::string(ZARVANE_FIXTURE_DIR "/zip/") + c.stream->fixture);
      ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
      data = std::move(*bytes);
      trueSize = c.stream->size;
      trueCrc = c.stream->crc;
    }
    data.resize(data.size() - c.cut);
    data.insert(data.end(), c.tailGarbage, 0x55);
    const std::uint64_t declared = trueSize + c.sizeDelta;
    for (const Inflater::Engine engine : engines()) {
      SCOPED_TRACE(engine == Inflater::Engine::kIsal ? "igzip" : "zlib");
      // Fed whole and fed in small pieces: the verdict must not depend on chunking.
      for (const std::size_t piece : {data.size(), std::size_t{7}}) {
        EntryCheck check("xl/worksheets/sheet1.xml", c.deflated, declared, trueCrc ^ c.crcXor, engine);
        Bytes out;
        Status status;
        for (std::size_t at = 0; at < data.size() && status; at += piece) {
          status = check.feed(ByteView(data).subspan(at, std::min(piece, data.size() - at)), &out);
        }
        if (status) status = check.finish();
        if (c.reason == nullptr) {
          ASSERT_TRUE(status.has_value()) << status.error().message();
          EXPECT_EQ(std::string(out.begin(), out.end()), text);
        } else {
          ASSERT_FALSE(status.has_value());
          EXPECT_NE(status.error().message().find(c.reason), std::string::npos) << status.error().message();
          EXPECT_TRUE(status.error().message().starts_with("zip: damaged part xl/worksheets/sheet1.xml: "));
          // Never more output than declared, whatever the data claims.
          EXPECT_LE(out.size(), std::max<std::uint64_t>(declared, 0));
        }
      }
    }
  }
}

TEST(EntryCheckTest, RejectsGarbageAsDeflateData) {
  const Bytes garbage(300, 0xFF);
  auto result = checkEntry("a.xml", true, 1000, 0, garbage, true);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message().starts_with("zip: damaged part a.xml: "));
}

TEST(EntryCheckTest, EmptyEntries) {
  EXPECT_TRUE(checkEntry("a", false, 0, 0, {}, true).has_value());
  EXPECT_TRUE(checkEntry("a", true, 0, 0, rawDeflate(""), true).has_value());
}

}  // namespace
}  // namespace zarvane::zip
