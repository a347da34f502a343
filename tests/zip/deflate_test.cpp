#include "zip/deflate.h"

#include "support/raw_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "zip/deflate_piece.h"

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
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, kDeflatePieceBytes, kDeflatePieceBytes + 1, (std::size_t{9} << 20) + 3}) {
    SCOPED_TRACE(size);
    Bytes input(size);
    for (std::size_t i = 0; i < size; ++i)
      input[i] = static_cast<std::uint8_t>("<c r=\"A1\">"[i % 10] ^ (random() % 3));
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

#if defined(_WIN64) && defined(__GNUC__)
// The Windows x64 convention has every function keep xmm6-xmm15 for its
// caller; ISA-L's deflate does not, and a caller's values there were lost.
// The compression runs between loading known values and reading them back.
__attribute__((noinline)) void compressOnce(PieceCompressor& compressor, const Bytes& input, Bytes& out) {
  ASSERT_TRUE(compressor.compress(input, out));
}

TEST(DeflateTest, CompressingKeepsTheCallersVectorRegisters) {
  std::mt19937 random(5);
  Bytes input(1 << 20);
  for (std::size_t i = 0; i < input.size(); ++i)
    input[i] = static_cast<std::uint8_t>("<c r=\"A1\"><v>7</v></c>"[i % 23] ^ (random() % 4 == 0));
  auto compressor = PieceCompressor::create();
  ASSERT_NE(compressor, nullptr);
  Bytes out;
  alignas(16) std::uint64_t before[20];
  alignas(16) std::uint64_t after[20];
  for (int i = 0; i < 20; ++i) before[i] = 0x0123456789ABCDEFull * static_cast<std::uint64_t>(i + 1);
  __asm__ volatile(
      "movdqa 0(%0), %%xmm6\n movdqa 16(%0), %%xmm7\n movdqa 32(%0), %%xmm8\n movdqa 48(%0), %%xmm9\n"
      "movdqa 64(%0), %%xmm10\n movdqa 80(%0), %%xmm11\n movdqa 96(%0), %%xmm12\n movdqa 112(%0), %%xmm13\n"
      "movdqa 128(%0), %%xmm14\n movdqa 144(%0), %%xmm15\n" ::"r"(before)
      : "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
  compressOnce(*compressor, input, out);
  __asm__ volatile(
      "movdqa %%xmm6, 0(%0)\n movdqa %%xmm7, 16(%0)\n movdqa %%xmm8, 32(%0)\n movdqa %%xmm9, 48(%0)\n"
      "movdqa %%xmm10, 64(%0)\n movdqa %%xmm11, 80(%0)\n movdqa %%xmm12, 96(%0)\n movdqa %%xmm13, 112(%0)\n"
      "movdqa %%xmm14, 128(%0)\n movdqa %%xmm15, 144(%0)\n" ::"r"(after)
      : "memory");
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(before[2 * i] == after[2 * i] && before[2 * i + 1] == after[2 * i + 1]) << "xmm" << i + 6;
  }
}
#endif

}  // namespace
}  // namespace zarvane::zip
