// The shared-string table of a new workbook: one entry per distinct text, in
// the order the texts were first stored, found again through a hash table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/part.h"

namespace zarvane::workbook {

class SharedStringTable {
 public:
  // Stores the text as a cell holds it (cut to kMaxCellTextUnits, U+FFFD for
  // what XML cannot carry) unless an equal entry exists; returns the entry's index.
  std::uint32_t add(std::string_view text);
  // add() for each text in turn, indexes[i] for texts[i]. Looking a batch up
  // together lets the memory reads of its hash slots overlap.
  void addAll(std::span<const std::string_view> texts, std::uint32_t* indexes);

  std::size_t size() const { return entries_.size(); }
  std::string_view at(std::size_t index) const { return entries_[index]; }  // index < size()

  // Frees the lookup index once no more texts are expected; a later add
  // rebuilds it.
  void releaseIndex();

  // The complete "xl/sharedStrings.xml": count and uniqueCount both size().
  void render(std::string& out) const;
  std::size_t renderSizeHint() const;

 private:
  std::uint32_t insert(std::string_view text, std::uint32_t hash);
  std::string_view keep(std::string_view text);
  void grow();

  // The entries' texts live in blocks that never move, so the table never
  // copies texts as it grows.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockSize_ = 0;  // of the last block
  std::size_t blockFree_ = 0;  // bytes left at its end
  std::size_t textBytes_ = 0;
  std::vector<std::string_view> entries_;
  // Open addressing, linear probing: the entry's hash in the high half and its
  // index + 1 in the low half, 0 when free; a probe touches an entry's text
  // only when the whole hash matches.
  std::vector<std::uint64_t> slots_;
  // Scratch of addAll.
  std::vector<std::string_view> batchKeys_;
  std::vector<std::uint32_t> batchHashes_;
  std::vector<std::string> batchStored_;
  std::uint64_t touchedSink_ = 0;  // keeps the early slot reads from being dropped
};

// "xl/sharedStrings.xml", rendered from the table it owns.
class SharedStringsPart : public GeneratedPart {
 public:
  explicit SharedStringsPart(SharedStringTable table) : table_(std::move(table)) { table_.releaseIndex(); }
  void render(std::string& out) const override { table_.render(out); }
  std::size_t sizeHint() const override { return table_.renderSizeHint(); }
  const SharedStringTable& table() const { return table_; }

 private:
  SharedStringTable table_;
};

}  // namespace zarvane::workbook
