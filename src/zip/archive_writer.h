// Writing a ZIP archive whose entries are all Deflate and whose sizes and CRCs
// are known before the data is placed: the archive's size is known up front,
// and its bytes are written in order, each entry's data passing through as it
// comes. Local headers carry the sizes (no data descriptors); ZIP64 fields
// appear only where a size, an offset or the entry count needs them. Names are
// flagged UTF-8 when they are not ASCII. Every entry gets the timestamp
// 1980-01-01 00:00.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/byte_sink.h"
#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::zip {

struct ArchiveEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;            // uncompressed
  std::uint64_t compressedSize = 0;  // of the Deflate data
};

// Writes entry index's Deflate data through sink: exactly its compressedSize bytes.
using DataWriter = std::function<Status(std::size_t index, const ByteSink& sink)>;

// The size of the archive of these entries; fails for a name ZIP cannot hold.
Result<std::uint64_t> archiveSize(const std::vector<ArchiveEntry>& entries);

// Writes the archive, the entries in the given order, through sink.
Status writeArchive(const std::vector<ArchiveEntry>& entries, const DataWriter& writeData, const ByteSink& sink);

}  // namespace zarvane::zip
