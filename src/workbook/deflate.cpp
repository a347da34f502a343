#include "workbook/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace zarvane::workbook {
namespace {

constexpr std::size_t kBlockSize = 4 << 20;  // per parallel job
constexpr unsigned kMaxThreads = 4;

struct Block {
  Bytes data;
  std::uint32_t crc = 0;
  bool ok = false;
};

// Compresses one block; the last one finishes the stream, the others end on a
// byte boundary (sync flush) so that the next block's output can follow.
void deflateBlock(ByteView input, bool last, int level, Block& block) {
  z_stream stream{};
  // A window no larger than the input compresses it the same and spares the
  // 256 KB of state a full window costs, which dominate for small parts.
  int windowBits = 9;
  while (windowBits < MAX_WBITS && (std::size_t{1} << windowBits) < input.size()) ++windowBits;
  const int memLevel = std::max(1, std::min(8, windowBits - 7));
  if (deflateInit2(&stream, level, Z_DEFLATED, -windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK) return;
  block.data.resize(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = block.data.data();
  stream.avail_out = static_cast<uInt>(block.data.size());
  const int rc = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool done = last ? rc == Z_STREAM_END : (rc == Z_OK && stream.avail_in == 0);
  block.data.resize(block.data.size() - stream.avail_out);
  deflateEnd(&stream);
  block.crc = static_cast<std::uint32_t>(crc32(0, input.data(), static_cast<uInt>(input.size())));
  block.ok = done;
}

}  // namespace

Result<Deflated> deflateBytes(ByteView input, int level) {
  const std::size_t blockCount = std::max<std::size_t>(1, (input.size() + kBlockSize - 1) / kBlockSize);
  std::vector<Block> blocks(blockCount);
  auto blockInput = [&](std::size_t i) {
    const std::size_t start = i * kBlockSize;
    return input.subspan(start, std::min(kBlockSize, input.size() - start));
  };
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>({blockCount, std::max(1u, std::thread::hardware_concurrency()),
                                                   kMaxThreads}));
  if (threads <= 1) {
    for (std::size_t i = 0; i < blockCount; ++i) deflateBlock(blockInput(i), i + 1 == blockCount, level, blocks[i]);
  } else {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i = next++; i < blockCount; i = next++) {
        deflateBlock(blockInput(i), i + 1 == blockCount, level, blocks[i]);
      }
    };
    std::vector<std::thread> pool;
    try {
      for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    } catch (...) {
      // No thread to spare: this one takes the remaining blocks.
    }
    work();
    for (std::thread& thread : pool) thread.join();
  }

  Deflated result;
  std::size_t total = 0;
  for (const Block& block : blocks) {
    if (!block.ok) return fail("deflate: out of memory");
    total += block.data.size();
  }
  if (blockCount == 1) {
    result.data = std::move(blocks[0].data);
    result.crc = blocks[0].crc;
    return result;
  }
  result.data.reserve(total);
  result.crc = 0;
  for (std::size_t i = 0; i < blockCount; ++i) {
    result.data.insert(result.data.end(), blocks[i].data.begin(), blocks[i].data.end());
    Bytes().swap(blocks[i].data);
    result.crc = static_cast<std::uint32_t>(
        crc32_combine(result.crc, blocks[i].crc, static_cast<z_off_t>(blockInput(i).size())));
  }
  return result;
}

}  // namespace zarvane::workbook
