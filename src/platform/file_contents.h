// A whole source file's bytes, held for reading until released. Small files and
// every file outside Windows are read into memory. On Windows a large file on a
// local fixed disk is mapped instead: its pages come from the system's file
// cache as they are read, without a fresh page of our own to fault in and fill
// for each 4 KiB of it.
//
// Invariant: while a mapping is held the file stays open and denies other
// writers, and Windows refuses to shorten a mapped file, so the bytes cannot
// change or vanish under the reader. Files on network shares, removable media
// and virtual volumes, and files whose data is elsewhere (cloud files not yet
// downloaded), are read, never mapped: there a lost connection or a pulled
// device would fault on the next page touched instead of failing a read.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"
#include "platform/file_handle.h"

namespace zarvane::platform {

class FileContents {
 public:
  // Files from this size up are mapped where mapping is allowed (see above).
  static constexpr std::uint64_t kMapFromSize = std::uint64_t{8} * 1024 * 1024;

  // Reads or maps the file at `path`, denying other writers as readFile does:
  // a file another program is writing fails with kind kBusy.
  static Result<FileContents> load(std::string_view path);

  FileContents() = default;
  // Bytes already in memory, held as they are.
  explicit FileContents(Bytes bytes) : read_(std::move(bytes)) {}
  FileContents(FileContents&& other) noexcept;
  FileContents& operator=(FileContents&& other) noexcept;
  FileContents(const FileContents&) = delete;
  FileContents& operator=(const FileContents&) = delete;
  ~FileContents() { release(); }

  ByteView bytes() const { return mapped_ != nullptr ? ByteView(mapped_, mappedSize_) : ByteView(read_); }
  bool isMapped() const { return mapped_ != nullptr; }

  // Frees the bytes (unmaps the file and closes it); empty afterwards.
  void release();

  // The bytes in a buffer of the caller's, for one who changes them in place:
  // read bytes are moved out, a mapping's are copied (and the file let go).
  // Empty afterwards.
  Bytes take();

 private:
  Bytes read_;
  const std::uint8_t* mapped_ = nullptr;
  std::size_t mappedSize_ = 0;
  void* mapping_ = nullptr;  // the mapping object's handle (Windows)
  FileHandle file_;          // open while mapped
};

}  // namespace zarvane::platform
