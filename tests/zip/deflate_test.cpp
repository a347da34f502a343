#include "zip/deflate.h"

#include "support/raw_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace zarvane::zip {
namespace {

Bytes inflateAll(const Bytes& data, std::size_t size) {
  const std::string text = testing::rawInflate(data, size);
  return Bytes(text.begin(), text.end());
}

// Sizes around the piece boundary (1 MiB), so that a stream joined from several
// independently compressed pieces is checked by plain zlib inflate.
TEST(DeflateTest, PiecesFormOneStreamWithTheRightCrc) {
  std::mt19937 random(7);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kDeflatePieceBytes, kDeflatePieceBytes + 1,
                                 (std::size_t{9} << 20) + 3}) {
    SCOPED_TRACE(size);
    Bytes input(size);
    for (std::size_t i = 0; i < size; ++i) input[i] = static_cast<std::uint8_t>("<c r=\"A1\">"[i % 10] ^ (random() % 3));
    auto deflated = deflateBytes(input);
    ASSERT_TRUE(deflated.has_value());
    const Bytes joined = deflated->joined();
    EXPECT_EQ(joined.size(), deflated->size);
    EXPECT_EQ(deflated->inputSize, size);
    EXPECT_EQ(inflateAll(joined, size), input);
    EXPECT_EQ(deflated->crc, static_cast<std::uint32_t>(crc32(0, input.data(), static_cast<uInt>(input.size()))));
  }
}

// A producer's pieces of any size, small and large, random and repetitive, in
// the order given; buffers handed back for reuse come back empty.
TEST(DeflateTest, StreamKeepsThePiecesInOrder) {
  std::mt19937 random(11);
  DeflateStream stream;
  std::string all;
  for (int i = 0; i < 40; ++i) {
    std::string piece = stream.spareBuffer();
    EXPECT_TRUE(piece.empty());
    const std::size_t length = random() % 3 == 0 ? random() % 100 : random() % (3 << 20);
    for (std::size_t k = 0; k < length; ++k) {
      piece += i % 2 == 0 ? static_cast<char>(random()) : "<row r=\"7\"/>"[k % 12];
    }
    all += piece;
    stream.add(std::move(piece));
  }
  auto deflated = stream.finish();
  ASSERT_TRUE(deflated.has_value());
  const Bytes expected(all.begin(), all.end());
  EXPECT_EQ(inflateAll(deflated->joined(), all.size()), expected);
  EXPECT_EQ(deflated->crc, static_cast<std::uint32_t>(crc32(0, expected.data(), static_cast<uInt>(expected.size()))));
}

}  // namespace
}  // namespace zarvane::zip
