// Writing a ZIP archive whose entries are all Deflate and whose sizes and CRCs
// are known before the data is placed: the archive is laid out first, allocated
// once, and each entry's data is written straight into its place. Local headers
// carry the sizes (no data descriptors); ZIP64 fields appear only where a size,
// an offset or the entry count needs them. Names are flagged UTF-8 when they are
// not ASCII. Every entry gets the timestamp 1980-01-01 00:00.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::zip {

struct ArchiveEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;            // uncompressed
  std::uint64_t compressedSize = 0;  // of the Deflate data
};

// Writes entry index's Deflate data into out (exactly its compressedSize bytes).
using DataWriter = std::function<Status(std::size_t index, std::span<std::uint8_t> out)>;

// The archive with the entries in the given order.
Result<Bytes> writeArchive(const std::vector<ArchiveEntry>& entries, const DataWriter& writeData);

}  // namespace zarvane::zip
