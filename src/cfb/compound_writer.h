// Writing compound files (MS-CFB version 3, 512-byte sectors) that hold named
// streams directly beneath the root storage. The file is laid out from the
// stream sizes first and built in one buffer of its final size.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace zarvane::cfb {

// Preconditions for every stream: a name of 1 to 31 ASCII characters, unique
// without regard to case (a longer name is cut to 31); fewer than 2^32 bytes.
struct CompoundStream {
  std::string name;
  Bytes data;
};

// The bytes of the complete compound file.
Bytes writeCompoundFile(const std::vector<CompoundStream>& streams);

// For a caller that produces a large stream's bytes itself and wants no second
// copy of them: the file with every stream region left zero, and where each
// stream's bytes go.
struct StreamShape {
  std::string_view name;
  std::uint64_t size;
};
struct LaidOutFile {
  Bytes bytes;
  // In the order the shapes were given; each region is exactly the stream's size
  // and lies inside `bytes` (moving the LaidOutFile keeps it valid).
  std::vector<std::span<std::uint8_t>> streams;
};
LaidOutFile layOutCompoundFile(std::span<const StreamShape> streams);

}  // namespace zarvane::cfb
