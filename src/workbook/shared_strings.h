// "xl/sharedStrings.xml" of a new workbook: the shared-string table, one entry
// per distinct text in the order the texts were first stored, found again
// through a hash table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/chunk_store.h"
#include "workbook/part.h"
#include "zip/deflate.h"

namespace zarvane::workbook {

inline constexpr std::string_view kSharedStringsPart = "xl/sharedStrings.xml";

class SharedStringTable {
 public:
  SharedStringTable();
  SharedStringTable(SharedStringTable&&) noexcept;
  SharedStringTable& operator=(SharedStringTable&&) noexcept;
  ~SharedStringTable();

  // Stores each text in turn as a cell holds it (cut to kMaxCellTextUnits,
  // U+FFFD for what XML cannot carry) unless an equal entry exists;
  // indexes[i] is the entry of texts[i]. Looking a batch up together lets the
  // memory reads of its hash slots overlap.
  void addAll(std::span<const std::string_view> texts, std::uint32_t* indexes);

  std::size_t size() const { return entries_.size(); }
  std::string_view at(std::size_t index) const { return textOf(entries_[index]); }  // index < size()

  // Frees the lookup index once no more texts are expected; a later addAll
  // rebuilds it.
  void releaseIndex();

  // The complete "xl/sharedStrings.xml": count and uniqueCount both size().
  void render(PartWriter& out) const;
  // The same part compressed, when the table grew large enough to be rendered
  // and compressed entry by entry as it filled; nothing otherwise. Ends that
  // rendering: the table still renders afterwards, at the save.
  std::optional<zip::Deflated> takeRendered();

 private:
  class EagerRender;

  std::uint32_t insert(std::string_view text, std::uint32_t hash);
  // Copies the text into texts_; returns its entry.
  std::uint64_t keep(std::string_view text);
  std::string_view textOf(std::uint64_t entry) const {
    const auto text = texts_.run(entry >> kLengthBits, entry & kLengthMask);
    return {text.data(), text.size()};
  }
  void grow();
  void renderNewEntries();

  // The texts live in chunks of 1 MiB that never move, so the table never
  // copies a text as it grows and views of them stay valid while it lives. An
  // entry is its text's position in texts_ (40 bits) and length (24 bits):
  // stored texts are cut to kMaxCellTextUnits, under 100 KB.
  static constexpr int kLengthBits = 24;
  static constexpr std::uint64_t kLengthMask = (std::uint64_t{1} << kLengthBits) - 1;
  ChunkStore<char, std::size_t{1} << 20> texts_;
  ChunkStore<std::uint64_t, 65536> entries_;
  // Open addressing, linear probing: the entry's hash in the high half and its
  // index + 1 in the low half, 0 when free; a probe touches an entry's text
  // only when the whole hash matches.
  std::vector<std::uint64_t> slots_;
  // Scratch of addAll.
  std::vector<std::string_view> batchKeys_;
  std::vector<std::uint32_t> batchHashes_;
  std::vector<std::string> batchStored_;
  std::unique_ptr<EagerRender> eager_;
  std::size_t renderedEntries_ = 0;
};

// "xl/sharedStrings.xml", rendered from the table it owns.
class SharedStringsPart : public GeneratedPart {
 public:
  explicit SharedStringsPart(SharedStringTable table);
  void render(PartWriter& out) const override { table_.render(out); }
  const zip::Deflated* precompressed() const override { return precompressed_ ? &*precompressed_ : nullptr; }
  const SharedStringTable& table() const { return table_; }

 private:
  SharedStringTable table_;
  std::optional<zip::Deflated> precompressed_;
};

}  // namespace zarvane::workbook
