#include "workbook/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace zarvane::workbook {
namespace {

Bytes inflateAll(const Bytes& data, std::size_t size) {
  z_stream stream{};
  inflateInit2(&stream, -MAX_WBITS);
  Bytes out(size + 1);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&stream, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u);
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

// Sizes around the parallel block boundary (4 MiB), so that a stream joined from
// several independently compressed blocks is checked by plain zlib inflate.
TEST(DeflateTest, ParallelBlocksFormOneStreamWithTheRightCrc) {
  std::mt19937 random(7);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4} << 20, (std::size_t{9} << 20) + 3}) {
    SCOPED_TRACE(size);
    Bytes input(size);
    for (std::size_t i = 0; i < size; ++i) input[i] = static_cast<std::uint8_t>("<c r=\"A1\">"[i % 10] ^ (random() % 3));
    auto deflated = deflateBytes(input);
    ASSERT_TRUE(deflated.has_value());
    EXPECT_EQ(inflateAll(deflated->data, size), input);
    EXPECT_EQ(deflated->crc, static_cast<std::uint32_t>(crc32(0, input.data(), static_cast<uInt>(input.size()))));
  }
}

}  // namespace
}  // namespace zarvane::workbook
