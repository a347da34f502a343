// The row map of one sheet: each row's cell entries in column order and the
// texts they read, built in stream order by the record walk (sheet_reader),
// whose memory goes row by row once the caller is done with the rows.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/chunk_store.h"
#include "legacy/cell_text.h"
#include "legacy/legacy_workbook.h"

namespace zarvane::legacy {

// A sheet as read: its memory can go row by row once the caller is done with
// the rows.
class LoadedSheet : public Sheet {
 public:
  // The caller asks for no row below `row` again: row() gives nothing for them
  // from now on, and the memory that only they used is freed. Rows at or above
  // `row` keep every text. A lower bound than before changes nothing.
  virtual void releaseRowsBefore(std::uint16_t row) = 0;
};

// The texts of one multi-column record as a single block: the end offset of
// each text (32 bits, host order, counted from the end of the offsets), then
// the texts. Four bytes per text where a list of views would take sixteen.
class MultiBlock {
 public:
  static std::string_view text(const char* block, std::size_t count, std::size_t position) {
    const char* texts = block + 4 * count;
    const std::uint32_t begin = position == 0 ? 0 : endOf(block, position - 1);
    return {texts + begin, endOf(block, position) - begin};
  }

  // Building one block: start(), then per text room() and add(), then block().
  void start(std::size_t count) {
    const std::size_t needed = 4 * count + count * kMaxCellTextLength;
    if (buffer_.size() < needed) buffer_.resize(needed);
    count_ = count;
    added_ = 0;
    used_ = 4 * count;
  }
  // Room for one text of up to kMaxCellTextLength bytes.
  char* room() {
    assert(added_ < count_);
    return buffer_.data() + used_;
  }
  void add(std::size_t length) {
    assert(added_ < count_ && length <= kMaxCellTextLength);
    used_ += length;
    const auto end = static_cast<std::uint32_t>(used_ - 4 * count_);
    std::memcpy(buffer_.data() + 4 * added_++, &end, 4);
  }
  std::string_view block() const {
    assert(added_ == count_);
    return {buffer_.data(), used_};
  }

 private:
  static std::uint32_t endOf(const char* block, std::size_t index) {
    std::uint32_t end;
    std::memcpy(&end, block + 4 * index, 4);
    return end;
  }

  std::vector<char> buffer_;  // grows to the largest record's worst case, then is reused
  std::size_t count_ = 0;
  std::size_t added_ = 0;
  std::size_t used_ = 0;
};

class RowMap final : public LoadedSheet {
 public:
  explicit RowMap(std::string name);
  ~RowMap() override;

  const std::string& name() const override { return name_; }
  std::uint16_t highestRow() const override { return highestRow_; }
  const Row* row(std::uint16_t index) const override;
  void releaseRowsBefore(std::uint16_t row) override;

  // Building, in stream order, then finish() once. A later entry with the
  // same row and first column replaces an earlier one, and a later header of
  // the same row an earlier one.

  // The count of entries likely added, for reserving room up front.
  void reserve(std::size_t entries) { entryRows_.reserve(entries); }
  // A ROW record: the row's colMac.
  void addHeader(std::uint16_t row, std::uint16_t colMac) { headers_.push_back({row, colMac}); }
  void addEmpty(std::uint16_t row, std::uint16_t first, std::uint16_t last) {
    add(row, first, last, Entry{nullptr, 0, Entry::kEmpty, 0, 0});
  }
  // A text the map kept last (keep or store), at one column or, repeated, in
  // columns `column` to `last`.
  void addText(std::uint16_t row, std::uint16_t column, std::string_view text, bool repeated = false,
               std::uint16_t last = 0) {
    assert(text.empty() || (text.data() == lastText_.data() && text.size() == lastText_.size()));
    if (!text.empty()) markTextChunk(row);
    addOutside(row, column, text, repeated, last);
  }
  // A text that lives as long as the map, outside it (a shared string).
  void addOutside(std::uint16_t row, std::uint16_t column, std::string_view text, bool repeated = false,
                  std::uint16_t last = 0) {
    const auto kind = repeated ? Entry::kRepeated : Entry::kSingle;
    add(row, column, repeated ? last : column, Entry{text.data(), static_cast<std::uint32_t>(text.size()), kind, 0, 0});
  }
  // `count` texts in a block made by MultiBlock, in columns `first` on (fewer
  // than 2^30: each costs the record 6 bytes).
  void addMulti(std::uint16_t row, std::uint16_t first, std::uint16_t last, std::string_view block, std::size_t count) {
    assert(count < (std::size_t{1} << 30));
    const std::string_view kept = store(block);
    if (!kept.empty()) markTextChunk(row);
    add(row, first, last, Entry{kept.data(), static_cast<std::uint32_t>(count), Entry::kMulti, 0, 0});
  }

  // Texts kept in the map: a copy of `text`, or one written at room(size)
  // whose first `length` bytes keep() takes. Each stays where it is until the
  // rows that read it are released.
  std::string_view store(std::string_view text) {
    if (text.empty()) return {};
    std::memcpy(room(text.size()), text.data(), text.size());
    return keep(text.size());
  }
  char* room(std::size_t size) { return roomAt_ = texts_.room(size); }
  std::string_view keep(std::size_t length) {
    lastTextChunk_ = texts_.chunkOf(texts_.keep(length));
    if (lastTextChunk_ >= textMarks_.size()) [[unlikely]]
      growMarks();
    return lastText_ = {roomAt_, length};
  }

  void finish();

 private:
  // One cell entry. Its text list is one of: nothing (reads empty
  // everywhere); one text at its first column; one text repeated in every
  // column; or `size` texts in one block (see MultiBlock). Its row is known
  // from where it lies: the map keeps the rows apart while building and in
  // its rows once finished.
  struct Entry {
    enum Kind : std::uint8_t { kEmpty, kSingle, kRepeated, kMulti };
    const char* text;         // the text, or a kMulti's block
    std::uint32_t size : 30;  // text length (a record holds less than 2^30 bytes), or the count of texts
    std::uint32_t kind : 2;
    std::uint16_t first;
    // While building, the last column. Once finished, the largest last column
    // of the row's entries up to this one.
    std::uint16_t reach;

    std::string_view textAt(std::size_t position) const;  // `position` columns past the first
  };

  // One row of a finished map.
  class RowEntries final : public Row {
   public:
    RowEntries(std::uint16_t index, std::uint16_t colMac, const Entry* begin, const Entry* end)
        : begin_(begin), end_(end), index_(index), colMac_(colMac) {}
    std::uint16_t colMac() const override { return colMac_; }
    std::string_view textAt(std::uint16_t column) const override;
    std::uint16_t index() const { return index_; }

   private:
    const Entry* begin_;  // this row's entries, ascending first column, one per first column
    const Entry* end_;
    std::uint16_t index_;
    std::uint16_t colMac_;
  };

  struct Header {
    std::uint16_t row;
    std::uint16_t colMac;
  };

  // A chunk freed once the rows below `row` are.
  struct Release {
    std::uint16_t row;
    bool text;  // of texts_, else of entries_
    std::size_t chunk;
  };

  static constexpr std::size_t kTextChunk = std::size_t{64} * 1024;
  static constexpr std::size_t kEntryChunk = 8192;

  void add(std::uint16_t row, std::uint16_t first, std::uint16_t last, Entry entry) {
    entry.first = first;
    entry.reach = last;
    // Records of a sound sheet come by row and then column; anything else is
    // sorted when the map is finished.
    if (inOrder_ && !entryRows_.empty()) {
      const std::uint16_t previous = entryRows_.back();
      if (row < previous || (row == previous && first <= entries_.back().first)) {
        inOrder_ = false;
        orderedCount_ = entries_.size();
      }
    }
    entries_.push_back(entry);
    entryRows_.push_back(row);
    assert(entries_.size() == entryRows_.size());
  }
  // A chunk's mark is the highest row that reads from it.
  void markTextChunk(std::uint16_t row) {
    std::uint16_t& mark = textMarks_[lastTextChunk_];
    if (mark < row) mark = row;
  }
  void growMarks();
  void sortEntries();

  std::string name_;
  std::uint16_t highestRow_ = 0;
  std::vector<Header> headers_;  // while building
  ChunkStore<Entry, kEntryChunk> entries_;
  std::vector<std::uint16_t> entryRows_;  // the row of each entry, while building
  bool inOrder_ = true;                   // entries ascend by row, then by first column
  std::size_t orderedCount_ = 0;          // once not: how many did before the first that broke the order
  std::vector<RowEntries> rows_;          // once finished: ascending index
  ChunkStore<char, kTextChunk> texts_;
  char* roomAt_ = nullptr;                // where room() was given
  std::string_view lastText_;             // the text kept last
  std::size_t lastTextChunk_ = 0;         // and its chunk
  std::vector<std::uint16_t> textMarks_;  // by chunk of texts_, up to the chunk of the text kept last
  std::vector<Release> releases_;         // once finished: ascending row
  std::size_t released_ = 0;              // the releases done
  std::uint16_t releasedBelow_ = 0;       // rows below are gone
};

}  // namespace zarvane::legacy
