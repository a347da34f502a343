// Reading compound files (MS-CFB, versions 3 and 4). Used by the legacy reader
// for the workbook stream, and for encrypted workbooks by the workbook package
// layer and by locking. Hostile input never reads outside the file: a sector
// chain that leaves the allocation table or loops ends the stream there. A file
// that ends inside its last sector (a writer that did not pad it) gives the
// bytes that are there: a stream whose chain reaches that sector, in regular
// sectors or in the mini stream, ends with them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::cfb {

// A stream moved out of a compound file: the buffer that holds it and its place
// there. The buffer is the file's own when that spared a copy.
struct TakenStream {
  Bytes buffer;
  std::size_t offset = 0;
  std::size_t size = 0;
  ByteView bytes() const { return ByteView(buffer).subspan(offset, size); }
};

// Whether the file begins with the compound-file signature: which container a
// file claims to be, before anything of it is read.
bool hasCompoundFileSignature(ByteView file);

class CompoundFile {
 public:
  // Errors: "not an excel file" (no signature or byte order, empty or short
  // file), "EOF" (no directory entry), "unexpected EOF" (the directory ends
  // inside an entry).
  static Result<CompoundFile> open(ByteView file);
  // The same, taking over the bytes instead of copying them.
  static Result<CompoundFile> open(Bytes file);

  // The names of the streams directly beneath the root storage.
  std::vector<std::string> rootStreamNames() const;
  // A stream directly beneath the root, by exact name (UTF-8); nothing when there
  // is no such stream.
  std::optional<Bytes> readRootStream(std::string_view name) const;
  // The size of a stream directly beneath the root as its directory entry
  // gives it, at most the file's; nothing when there is no such stream.
  std::optional<std::uint64_t> rootStreamSize(std::string_view name) const;
  // Moves a stream's bytes out, for a caller that needs nothing else of the
  // file: when its sectors run forward through the file (as writers lay them
  // out) they stay in the file's own buffer, where they already lie in order
  // or are gathered, so no second copy of a large stream is made. The compound
  // file is empty afterwards.
  std::optional<TakenStream> takeRootStream(std::string_view name) &&;

  // Implementation detail lives in compound_reader.cpp.
  struct Impl;
  CompoundFile(CompoundFile&&) noexcept;
  CompoundFile& operator=(CompoundFile&&) noexcept;
  ~CompoundFile();

 private:
  explicit CompoundFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarvane::cfb
