// A file that lines are appended to, each written through at once, so that a
// reader sees it as it comes and a crash loses nothing written. Created
// readable by its owner alone where permission bits exist; others may read it
// (and it may be renamed) while it is open, on Windows too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "platform/file_handle.h"

namespace zarvane::platform {

class AppendFile {
 public:
  // Opens the file for appending, creating it when missing.
  static Result<AppendFile> open(std::string_view path);

  // Writes the text at the end of the file, all of it or a failure.
  Status append(std::string_view text);
  // The file's size: as found at the open plus what was appended since.
  std::uint64_t size() const { return size_; }

 private:
  AppendFile(std::string_view path, FileHandle file, std::uint64_t size)
      : path_(path), file_(std::move(file)), size_(size) {}

  std::string path_;
  FileHandle file_;
  std::uint64_t size_ = 0;
};

}  // namespace zarvane::platform
