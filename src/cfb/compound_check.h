// Reading a compound file through positioned reads, a piece at a time, without
// holding it whole: for a file this program wrote, read back to check it. The
// file must be version 3 (512-byte sectors) and whole sectors long; its header,
// DIFAT, FAT, mini FAT and directory are parsed and checked as they are read:
// every chain stays inside the file, ends, and shares no sector with another;
// the allocation table's own sectors are marked as such; a stream's chain is as
// long as its size needs; the directory's trees reach no entry twice and hold
// only streams and storages (these of no size) beneath the root. Each failure
// names what differed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_sink.h"
#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::cfb {

class CompoundCheck {
 public:
  // The file's `size` bytes from offset (all of them), valid until the next call.
  using ReadAt = std::function<Result<ByteView>(std::uint64_t offset, std::size_t size)>;

  // Reads and checks the header and the tables; the mini stream is read whole
  // (it is under 4,096 bytes a stream).
  static Result<CompoundCheck> open(std::uint64_t fileSize, ReadAt readAt);
  CompoundCheck(CompoundCheck&&) noexcept;
  CompoundCheck& operator=(CompoundCheck&&) noexcept;
  ~CompoundCheck();

  // Every entry beneath the root by its path, the names of the storages that
  // hold it and its own joined by '/', a storage's ending in '/' ("EncryptionInfo",
  // "\x06DataSpaces/", "\x06DataSpaces/Version"): the root's entries in the
  // order of its tree, then each storage's in turn.
  std::vector<std::string> entryPaths() const;
  // A stream's bytes through sink, in order, in pieces of at most pieceBytes;
  // runs of consecutive sectors are read at once. Fails for a path not there.
  Status readStream(std::string_view path, const ByteSink& sink, std::size_t pieceBytes) const;

  struct Impl;

 private:
  explicit CompoundCheck(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarvane::cfb
