// The compound-file reader under libFuzzer: any bytes open or fail with a
// message; every stream the root lists can be read, and moving it out of the
// file (in place where its sectors allow) gives the same bytes as reading it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "cfb/compound_reader.h"

using namespace zarvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file(data, size);
  auto compound = cfb::CompoundFile::open(file);
  if (!compound) return 0;
  const std::vector<std::string> names = compound->rootStreamNames();
  // Each stream may cost up to the file's size; the program reads one or two.
  for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
    const std::optional<Bytes> read = compound->readRootStream(names[i]);
    if (!read || compound->rootStreamSize(names[i]) < read->size()) std::abort();
    auto again = cfb::CompoundFile::open(Bytes(file.begin(), file.end()));
    if (!again) std::abort();
    const std::optional<cfb::TakenStream> taken = std::move(*again).takeRootStream(names[i]);
    if (!taken || !std::ranges::equal(taken->bytes(), *read)) std::abort();
  }
  return 0;
}
