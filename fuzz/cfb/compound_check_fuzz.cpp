// The compound-file check (reading back an output through positioned reads)
// under libFuzzer: any bytes open or fail with a message, every stream the
// directory lists can be read in small pieces, and where the whole-file reader
// opens the same bytes, both give each stream beneath the root the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_sink.h"
#include "cfb/compound_check.h"
#include "cfb/compound_reader.h"

using namespace zarvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file(data, size);
  Bytes piece;
  auto compound = cfb::CompoundCheck::open(size, [&](std::uint64_t offset, std::size_t count) -> Result<ByteView> {
    if (offset > size || count > size - offset) return fail("read past the end of the file");
    // A copy, as a read through the file system gives: the check must not rely
    // on earlier pieces staying put.
    piece.assign(file.begin() + static_cast<std::ptrdiff_t>(offset),
                 file.begin() + static_cast<std::ptrdiff_t>(offset + count));
    return ByteView(piece);
  });
  if (!compound) return 0;
  auto whole = cfb::CompoundFile::open(file);
  std::vector<std::string> paths = compound->entryPaths();
  std::erase_if(paths, [](const std::string& path) { return path.ends_with('/'); });
  // Each stream may cost up to the file's size; a read-back reads six.
  for (std::size_t i = 0; i < paths.size() && i < 6; ++i) {
    Bytes streamed;
    const Status read = compound->readStream(paths[i], appendTo(streamed), 512);
    if (!read || !whole || paths[i].find('/') != std::string::npos) continue;
    const std::optional<Bytes> expected = whole->readRootStream(paths[i]);
    if (expected && !std::ranges::equal(*expected, streamed)) std::abort();
  }
  return 0;
}
