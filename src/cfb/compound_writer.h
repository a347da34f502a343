// Writing compound files (MS-CFB version 3, 512-byte sectors) that hold named
// streams directly beneath the root storage.
#pragma once

#include <string>
#include <vector>

#include "base/bytes.h"

namespace zarvane::cfb {

struct CompoundStream {
  std::string name;  // ASCII, at most 31 characters
  Bytes data;        // fewer than 2^32 bytes
};

// The bytes of the complete compound file.
Bytes writeCompoundFile(const std::vector<CompoundStream>& streams);

}  // namespace zarvane::cfb
