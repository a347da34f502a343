// Writing compound files (MS-CFB version 3, 512-byte sectors) that hold named
// streams beneath the root storage, directly or in storages. The file is laid
// out from the stream sizes alone, then built in one buffer of its final size,
// or planned for writing in order with its large streams passing through.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace zarvane::cfb {

// A version-3 file holds no stream longer than this (MS-CFB 2.6.1, Stream Size).
inline constexpr std::uint64_t kMaxStreamSize = std::uint64_t{1} << 31;

// How the directory is laid out.
enum class DirectoryLayout : std::uint8_t {
  // Streams directly beneath the root, in name order, each the right sibling
  // of the one before it; every entry black.
  kChain,
  // Entries in the order the streams are given, each storage just before the
  // first entry it holds; each storage's entries a balanced binary tree in
  // name order, coloured as a red-black tree (those on its deepest level red
  // when it has more than one), and the root entry red: how the spreadsheet
  // program lays out the encrypted files it saves.
  kTree,
};

// Preconditions for every stream: a name of 1 to 31 ASCII characters (a
// longer name is cut to 31), and in kTree a path: the names of the storages
// that hold it and its own, joined by '/'; unique without regard to case; at
// most kMaxStreamSize bytes.
struct CompoundStream {
  std::string name;
  Bytes data;
};

// The bytes of the complete compound file.
Bytes writeCompoundFile(const std::vector<CompoundStream>& streams, DirectoryLayout layout = DirectoryLayout::kChain);

// The size and name of a stream whose bytes the caller places itself.
struct StreamShape {
  std::string_view name;
  std::uint64_t size;
};

// A compound file laid out for writing in order, without its large streams in
// memory. The file's bytes are: head (header, DIFAT, FAT, mini FAT, directory);
// then each stream of `regular`, in that order, its bytes followed by zeros to
// the end of its last 512-byte sector; then tail (the mini stream). Everything
// but the streams' bytes is in place; a small stream's bytes go into its
// region of tail.
struct CompoundPlan {
  struct Place {
    std::uint64_t offset = 0;  // in the file
    std::uint64_t size = 0;
    std::span<std::uint8_t> inTail;  // a small stream's region of tail; empty otherwise
  };
  Bytes head;
  Bytes tail;
  std::vector<std::size_t> regular;  // indexes into the shapes, in file order
  std::vector<Place> places;         // by the shapes' order
  std::uint64_t fileSize = 0;
};
CompoundPlan planCompoundFile(std::span<const StreamShape> streams, DirectoryLayout layout = DirectoryLayout::kChain);

// The same as one buffer, every stream region left zero, for a caller that
// fills the streams in place; each region is exactly the stream's size and lies
// inside `bytes` (moving the LaidOutFile keeps it valid).
struct LaidOutFile {
  Bytes bytes;
  std::vector<std::span<std::uint8_t>> streams;  // in the order the shapes were given
};
LaidOutFile layOutCompoundFile(std::span<const StreamShape> streams, DirectoryLayout layout = DirectoryLayout::kChain);

}  // namespace zarvane::cfb
