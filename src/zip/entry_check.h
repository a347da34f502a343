// Checking the data of one ZIP entry as it streams past: Deflate or stored data
// is decompressed piece by piece, never beyond the size the entry declares, and
// must end exactly at that size with the declared CRC-32. A damaged or lying
// entry fails here instead of being passed on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/error.h"
#include "zip/inflater.h"

namespace zarvane::zip {

class EntryCheck {
 public:
  // name appears in the messages. Deflate data is read by the engine the
  // program is built with, or by the one given.
  EntryCheck(std::string name, bool deflated, std::uint64_t size, std::uint32_t crc);
  EntryCheck(std::string name, bool deflated, std::uint64_t size, std::uint32_t crc,
             std::optional<Inflater::Engine> engine);
  EntryCheck(EntryCheck&&) noexcept;
  ~EntryCheck();

  // Feeds the next piece of the entry's data. When out is given, the
  // uncompressed bytes are appended to it.
  Status feed(ByteView data, Bytes* out = nullptr);
  // All data fed: the stream must be complete with the declared size and CRC.
  Status finish();

 private:
  Status damaged(std::string_view reason) const;

  std::string name_;
  bool deflated_;
  std::uint64_t size_;
  std::uint32_t crc_;
  std::uint64_t produced_ = 0;
  std::uint32_t runningCrc_ = 0;
  bool ended_ = false;  // the Deflate stream's last block has been read
  std::optional<Inflater::Engine> engine_;
  std::unique_ptr<Inflater> inflater_;
  Bytes scratch_;
};

// Checks a whole entry held in memory; returns its uncompressed bytes when
// wanted (keep = true), otherwise an empty buffer.
Result<Bytes> checkEntry(std::string name, bool deflated, std::uint64_t size, std::uint32_t crc, ByteView data,
                         bool keep);

}  // namespace zarvane::zip
