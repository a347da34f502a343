// Anonymous temporary files in the system's temporary folder, for data too large
// to keep in memory. Created with owner-only access under an unpredictable name;
// the file is gone once the object is destroyed, whatever path led there (on
// POSIX it is unlinked at creation, on Windows it is deleted on close).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "base/bytes.h"
#include "base/error.h"
#include "platform/file_handle.h"

namespace zarvane::platform {

class TempFile {
 public:
  static Result<TempFile> create();

  // Appends data at the end; returns the offset where it starts.
  Result<std::uint64_t> append(ByteView data);
  // Reads exactly out.size() bytes starting at offset; a short file fails.
  Status readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
  std::uint64_t size() const { return size_; }

 private:
  explicit TempFile(FileHandle file) : file_(std::move(file)) {}

  FileHandle file_;
  std::uint64_t size_ = 0;
};

}  // namespace zarvane::platform
