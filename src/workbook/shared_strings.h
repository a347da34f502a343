// The shared-string table of a new workbook: one entry per distinct text, in
// the order the texts were first stored, found again through a hash table.
#pragma once

#include <cstddef>
#include <cstdint>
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

  std::size_t size() const { return entries_.size(); }
  std::string_view at(std::size_t index) const;  // index < size()

  // The complete "xl/sharedStrings.xml": count and uniqueCount both size().
  void render(std::string& out) const;
  std::size_t renderSizeHint() const;

 private:
  struct Entry {
    std::size_t offset;  // into pool_
    std::uint32_t length;
    std::uint32_t hash;
  };
  std::uint32_t insert(std::string_view text, std::uint32_t hash);
  void grow();

  std::string pool_;            // all entries' texts, back to back
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // open addressing: entry index + 1, 0 free
};

// "xl/sharedStrings.xml", rendered from the table it owns.
class SharedStringsPart : public GeneratedPart {
 public:
  explicit SharedStringsPart(SharedStringTable table) : table_(std::move(table)) {}
  void render(std::string& out) const override { table_.render(out); }
  std::size_t sizeHint() const override { return table_.renderSizeHint(); }
  const SharedStringTable& table() const { return table_; }

 private:
  SharedStringTable table_;
};

}  // namespace zarvane::workbook
