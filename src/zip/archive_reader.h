// Reading a ZIP archive held in memory: its entries as the central directory
// declares them, and each entry's data as stored (still compressed). Nothing
// here trusts the declared sizes: entry_check.h checks the data against them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::zip {

struct EntryInfo {
  std::string name;              // as stored
  bool deflated = false;         // method Deflate
  bool supportedMethod = false;  // stored or Deflate
  bool encrypted = false;
  std::uint32_t crc = 0;       // CRC-32 of the uncompressed data, as declared
  std::uint64_t size = 0;      // uncompressed, as declared
  std::uint64_t dataSize = 0;  // as stored; never more than the archive holds
};

class ArchiveReader {
 public:
  // Fails with "zip: not a valid zip file" for bytes that are not a ZIP
  // archive, or whose directory cannot be read or claims more data for an entry
  // than the archive holds. The bytes must outlive the reader.
  static Result<ArchiveReader> open(ByteView archive);
  ArchiveReader(ArchiveReader&&) noexcept;
  ArchiveReader& operator=(ArchiveReader&&) noexcept;
  ~ArchiveReader();

  const std::vector<EntryInfo>& entries() const { return entries_; }

  // An entry's stored data, read in order from its start.
  class DataReader {
   public:
    DataReader(DataReader&&) noexcept;
    DataReader& operator=(DataReader&&) noexcept;
    ~DataReader();
    // Fills out with the next bytes of the data; "zip: not a valid zip file"
    // when the data ends first.
    Status read(std::span<std::uint8_t> out);

   private:
    friend class ArchiveReader;
    struct File;
    explicit DataReader(std::unique_ptr<File> file);
    std::unique_ptr<File> file_;
  };
  Result<DataReader> openData(std::size_t index) const;

 private:
  struct Archive;
  ArchiveReader(std::unique_ptr<Archive> archive, std::vector<EntryInfo> entries);
  std::unique_ptr<Archive> archive_;
  std::vector<EntryInfo> entries_;
};

}  // namespace zarvane::zip
