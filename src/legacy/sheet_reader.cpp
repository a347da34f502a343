#include "legacy/sheet_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "legacy/biff_string.h"
#include "legacy/hyperlink.h"
#include "legacy/record_reader.h"

namespace zarvane::legacy {

namespace {

// Blocks of memory that rows refer to, each freed once every row that refers
// to it is released. A block's mark is the highest such row.
template <typename T>
class RowBoundBlocks {
 public:
  // Returns the block's mark, which stays in place until seal().
  std::uint16_t& add(std::unique_ptr<T[]> memory, std::uint16_t row = 0) {
    return blocks_.emplace_back(Block{row, std::move(memory)}).lastRow;
  }
  // Once all are added and marked: puts them in the order they can go.
  void seal() {
    std::sort(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) { return a.lastRow < b.lastRow; });
  }
  void releaseBelow(std::uint16_t row) {
    for (; released_ < blocks_.size() && blocks_[released_].lastRow < row; ++released_) {
      blocks_[released_].memory.reset();
    }
  }

 private:
  struct Block {
    std::uint16_t lastRow;
    std::unique_ptr<T[]> memory;
  };
  std::deque<Block> blocks_;  // a deque: adding leaves the marks where they are
  std::size_t released_ = 0;  // once sealed: the blocks before this are freed
};

// Marks a block with a row that refers to it.
inline void markUsed(std::uint16_t& lastRow, std::uint16_t row) {
  if (lastRow < row) lastRow = row;
}

// Texts made while reading a sheet, in fixed chunks so that views stay valid.
// Each entry that refers to a text marks the text's chunk with its row, right
// after the text is kept (usedBy), so that chunks can go with their rows.
class TextArena {
 public:
  std::string_view store(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > kChunkSize) {
      auto copy = std::make_unique_for_overwrite<char[]>(text.size());
      std::memcpy(copy.get(), text.data(), text.size());
      const char* at = copy.get();
      lastMark_ = &blocks_.add(std::move(copy));
      return {at, text.size()};
    }
    char* at = room(text.size());
    std::memcpy(at, text.data(), text.size());
    return keep(text.size());
  }

  // At least `size` bytes (at most a chunk) to write a text into before keep().
  char* room(std::size_t size) {
    if (chunk_ == nullptr || kChunkSize - used_ < size) {
      auto chunk = std::make_unique_for_overwrite<char[]>(kChunkSize);
      chunk_ = chunk.get();
      chunkMark_ = &blocks_.add(std::move(chunk));
      used_ = 0;
    }
    return chunk_ + used_;
  }
  // The first `length` bytes written at room() become a kept text.
  std::string_view keep(std::size_t length) {
    const char* at = chunk_ + used_;
    used_ += length;
    lastMark_ = chunkMark_;
    return {at, length};
  }
  // An entry of `row` refers to the text kept last (or to the empty text).
  void usedBy(std::uint16_t row) { markUsed(*lastMark_, row); }

  // Once the sheet is read: nothing is kept any more, chunks go by their rows.
  void seal() {
    chunk_ = nullptr;
    chunkMark_ = lastMark_ = &noMark_;
    blocks_.seal();
  }
  void releaseBelow(std::uint16_t row) { blocks_.releaseBelow(row); }

 private:
  static constexpr std::size_t kChunkSize = 64 * 1024;
  RowBoundBlocks<char> blocks_;  // the chunks, and each text longer than a chunk on its own
  char* chunk_ = nullptr;        // the chunk being filled
  std::size_t used_ = 0;
  std::uint16_t noMark_ = 0;     // the mark of no block, before any text is kept
  std::uint16_t* chunkMark_ = &noMark_;
  std::uint16_t* lastMark_ = &noMark_;  // the mark of the block holding the text kept last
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
  char* room() { return buffer_.data() + used_; }
  void add(std::size_t length) {
    used_ += length;
    const auto end = static_cast<std::uint32_t>(used_ - 4 * count_);
    std::memcpy(buffer_.data() + 4 * added_++, &end, 4);
  }
  std::string_view block() const { return {buffer_.data(), used_}; }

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

// One cell entry. Its text list is one of: nothing (reads empty everywhere);
// one text at its first column; one text repeated in every column; or `size`
// texts in one block (see MultiBlock). Its row is known from where it lies: the
// sheet keeps the rows apart while building and in its row map.
struct Entry {
  enum Kind : std::uint8_t { kEmpty, kSingle, kRepeated, kMulti };
  const char* text;         // the text, or a kMulti's block
  std::uint32_t size : 30;  // text length (a record holds less than 2^30 bytes), or the count of texts
  std::uint32_t kind : 2;
  std::uint16_t first;
  // While building, the last column. Once finished, the largest last column of
  // the row's entries up to this one.
  std::uint16_t reach;

  // The text at `position` columns past the first.
  std::string_view textAt(std::size_t position) const {
    switch (kind) {
      case kSingle:
        return position == 0 ? std::string_view(text, size) : std::string_view();
      case kRepeated:
        return std::string_view(text, size);
      case kMulti:
        return position < size ? MultiBlock::text(text, size, position) : std::string_view();
      default:
        return {};
    }
  }
};

// Entries by position, in chunks that stay put once full, so that rows can
// point into them and each chunk can be freed on its own. Chunk c holds the
// entries from c * kChunkEntries on. The first chunk grows to full size as a
// vector would, so that a small sheet costs little.
class EntryStore {
 public:
  static constexpr std::size_t kChunkEntries = 8192;

  // The count likely needed, for the first chunk's size.
  void expect(std::size_t entries) { expected_ = entries; }
  void push(const Entry& entry) {
    if (next_ == end_) grow();
    *next_++ = entry;
  }
  Entry& operator[](std::size_t index) { return chunks_[index / kChunkEntries][index % kChunkEntries]; }
  const Entry& back() const { return next_[-1]; }
  bool empty() const { return next_ == nullptr; }
  std::size_t size() const {
    return chunks_.empty() ? 0
                           : (chunks_.size() - 1) * kChunkEntries + static_cast<std::size_t>(next_ - chunks_.back().get());
  }
  std::size_t chunkCount() const { return chunks_.size(); }
  std::unique_ptr<Entry[]> takeChunk(std::size_t chunk) { return std::move(chunks_[chunk]); }

 private:
  void grow() {
    const std::size_t size = this->size();
    const std::size_t capacity = chunks_.empty() ? 0 : static_cast<std::size_t>(end_ - chunks_.back().get());
    if (chunks_.empty() || capacity < kChunkEntries) {
      const std::size_t bigger =
          chunks_.empty() ? std::clamp<std::size_t>(expected_, 16, kChunkEntries) : std::min(2 * capacity, kChunkEntries);
      auto chunk = std::make_unique_for_overwrite<Entry[]>(bigger);
      if (!chunks_.empty()) std::copy_n(chunks_[0].get(), size, chunk.get());
      chunks_.resize(1);
      chunks_[0] = std::move(chunk);
      next_ = chunks_[0].get() + size;
      end_ = chunks_[0].get() + bigger;
    } else {
      chunks_.push_back(std::make_unique_for_overwrite<Entry[]>(kChunkEntries));
      next_ = chunks_.back().get();
      end_ = next_ + kChunkEntries;
    }
  }

  std::vector<std::unique_ptr<Entry[]>> chunks_;
  Entry* next_ = nullptr;  // in the last chunk
  Entry* end_ = nullptr;
  std::size_t expected_ = 0;
};

class RowImpl final : public Row {
 public:
  RowImpl(std::uint16_t index, std::uint16_t colMac, const Entry* begin, const Entry* end)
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

class SheetImpl final : public LoadedSheet {
 public:
  explicit SheetImpl(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  std::uint16_t highestRow() const override { return highestRow_; }
  const Row* row(std::uint16_t index) const override {
    if (index < releasedBelow_ || rows_.empty() || index < rows_.front().index()) return nullptr;
    // Indexes ascend without repeats, so the row sits at most `index - first`
    // places in; in a sheet without gaps exactly there.
    const std::size_t guess = std::min<std::size_t>(index - rows_.front().index(), rows_.size() - 1);
    if (rows_[guess].index() == index) return &rows_[guess];
    const auto end = rows_.begin() + static_cast<std::ptrdiff_t>(guess);
    const auto it = std::lower_bound(rows_.begin(), end, index,
                                     [](const RowImpl& row, std::uint16_t i) { return row.index() < i; });
    return it != end && it->index() == index ? &*it : nullptr;
  }

  void releaseRowsBefore(std::uint16_t row) override {
    if (row <= releasedBelow_) return;
    releasedBelow_ = row;
    entryBlocks_.releaseBelow(row);
    arena_.releaseBelow(row);
  }

  // Building, in stream order.
  void reserve(std::size_t entries) {
    entries_.expect(entries);
    entryRows_.reserve(entries);
  }
  void addHeader(std::uint16_t row, std::uint16_t colMac) { headers_.push_back({row, colMac}); }
  void addEmpty(std::uint16_t row, std::uint16_t first, std::uint16_t last) {
    Entry entry;
    entry.text = nullptr;
    entry.size = 0;
    entry.kind = Entry::kEmpty;
    add(row, first, last, entry);
  }
  // A text the sheet kept last (store or keep).
  void addText(std::uint16_t row, std::uint16_t column, std::string_view text, bool repeated = false,
               std::uint16_t last = 0) {
    arena_.usedBy(row);
    addOutside(row, column, text, repeated, last);
  }
  // A text that lives outside the sheet (a shared string).
  void addOutside(std::uint16_t row, std::uint16_t column, std::string_view text, bool repeated = false,
                  std::uint16_t last = 0) {
    Entry entry;
    entry.text = text.data();
    entry.size = static_cast<std::uint32_t>(text.size());
    entry.kind = repeated ? Entry::kRepeated : Entry::kSingle;
    add(row, column, repeated ? last : column, entry);
  }
  // `count` texts in a block made by MultiBlock (fewer than 2^30: each costs
  // the record 6 bytes).
  void addMulti(std::uint16_t row, std::uint16_t first, std::uint16_t last, std::string_view block,
                std::size_t count) {
    Entry entry;
    entry.text = store(block).data();
    entry.size = static_cast<std::uint32_t>(count);
    entry.kind = Entry::kMulti;
    arena_.usedBy(row);
    add(row, first, last, entry);
  }
  std::string_view store(std::string_view text) { return arena_.store(text); }
  char* room(std::size_t size) { return arena_.room(size); }
  std::string_view keep(std::size_t length) { return arena_.keep(length); }
  void finish();

 private:
  struct Header {
    std::uint16_t row;
    std::uint16_t colMac;
  };

  void add(std::uint16_t row, std::uint16_t first, std::uint16_t last, Entry& entry) {
    entry.first = first;
    entry.reach = last;
    // Records of a sound sheet come by row and then column; anything else is
    // sorted when the sheet is finished.
    if (inOrder_ && !entryRows_.empty()) {
      const std::uint16_t previous = entryRows_.back();
      if (row < previous || (row == previous && first <= entries_.back().first)) {
        inOrder_ = false;
        orderedCount_ = entries_.size();
      }
    }
    entries_.push(entry);
    entryRows_.push_back(row);
  }
  void sortEntries();

  std::string name_;
  std::uint16_t highestRow_ = 0;
  std::vector<Header> headers_;
  EntryStore entries_;                    // while building
  std::vector<std::uint16_t> entryRows_;  // the row of each entry, while building
  bool inOrder_ = true;                   // entries ascend by row, then by first column
  std::size_t orderedCount_ = 0;          // once not: how many did before the first that broke the order
  std::vector<RowImpl> rows_;  // ascending index
  // Once finished: the entries' chunks, and a copy of each row whose entries
  // lay across two chunks.
  RowBoundBlocks<Entry> entryBlocks_;
  std::uint16_t releasedBelow_ = 0;  // rows below are gone
  TextArena arena_;
};

std::string_view RowImpl::textAt(std::uint16_t column) const {
  const std::size_t count = static_cast<std::size_t>(end_ - begin_);
  if (count == 0 || column < begin_->first) return {};
  // First columns ascend without repeats, so the last entry starting at or
  // before the column lies at most `column - first` places in: step back from
  // there a few times, then search.
  std::size_t i = std::min<std::size_t>(column - begin_->first, count - 1);
  for (int steps = 0; begin_[i].first > column; --i) {
    if (++steps > 4) {
      i = static_cast<std::size_t>(std::upper_bound(begin_, begin_ + i, column,
                                                    [](std::uint16_t c, const Entry& e) { return c < e.first; }) -
                                   begin_) - 1;
      break;
    }
  }
  const Entry& at = begin_[i];
  if (at.first == column) {
    // At its first column every entry but a multi-column one reads its own
    // text (empty for an empty entry).
    return at.kind == Entry::kMulti ? at.textAt(0) : std::string_view(at.text, at.size);
  }
  // Of the entries that start before the column, the first whose run reaches
  // it; `reach` only grows along the row, so that is `at` unless the one before
  // reaches as far.
  if (at.reach < column) return {};
  if (i == 0 || begin_[i - 1].reach < column) return at.textAt(static_cast<std::size_t>(column - at.first));
  const Entry* cover =
      std::lower_bound(begin_, begin_ + i, column, [](const Entry& e, std::uint16_t c) { return e.reach < c; });
  return cover->textAt(static_cast<std::size_t>(column - cover->first));
}

void SheetImpl::sortEntries() {
  // A later entry with the same row and first column replaces an earlier one:
  // order stably, keep the last. Writers put the odd records (hyperlinks)
  // after the cells, so only the entries after the ordered ones are sorted,
  // then merged in after them.
  std::vector<std::size_t> order(entries_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto before = [this](std::size_t a, std::size_t b) {
    return entryRows_[a] != entryRows_[b] ? entryRows_[a] < entryRows_[b] : entries_[a].first < entries_[b].first;
  };
  const auto ordered = order.begin() + static_cast<std::ptrdiff_t>(orderedCount_);
  std::stable_sort(ordered, order.end(), before);
  std::inplace_merge(order.begin(), ordered, order.end(), before);
  EntryStore entries;
  std::vector<std::uint16_t> rows;
  entries.expect(order.size());
  rows.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    if (k + 1 < order.size() && entryRows_[order[k + 1]] == entryRows_[i] &&
        entries_[order[k + 1]].first == entries_[i].first) {
      continue;
    }
    entries.push(entries_[i]);
    rows.push_back(entryRows_[i]);
  }
  entries_ = std::move(entries);
  entryRows_ = std::move(rows);
}

void SheetImpl::finish() {
  if (!inOrder_) sortEntries();
  // A later ROW record replaces an earlier header.
  const auto headerOrder = [](const Header& a, const Header& b) { return a.row < b.row; };
  if (!std::is_sorted(headers_.begin(), headers_.end(), headerOrder)) {
    std::stable_sort(headers_.begin(), headers_.end(), headerOrder);
  }
  std::size_t rowCount = 0;
  for (std::size_t e = 0, h = 0; e < entries_.size() || h < headers_.size(); ++rowCount) {
    const std::uint16_t row = h == headers_.size() || (e < entries_.size() && entryRows_[e] < headers_[h].row)
                                  ? entryRows_[e]
                                  : headers_[h].row;
    while (e < entries_.size() && entryRows_[e] == row) ++e;
    while (h < headers_.size() && headers_[h].row == row) ++h;
  }
  rows_.reserve(rowCount);
  // The highest row whose entries lie in each chunk.
  std::vector<std::uint16_t> chunkRows(entries_.chunkCount(), 0);
  std::size_t e = 0;
  std::size_t h = 0;
  while (e < entries_.size() || h < headers_.size()) {
    std::uint16_t row;
    if (e < entries_.size() && h < headers_.size()) {
      row = std::min(entryRows_[e], headers_[h].row);
    } else {
      row = e < entries_.size() ? entryRows_[e] : headers_[h].row;
    }
    std::uint16_t colMac = 0;
    for (; h < headers_.size() && headers_[h].row == row; ++h) colMac = headers_[h].colMac;
    const std::size_t begin = e;
    std::uint16_t reach = 0;
    for (; e < entries_.size() && entryRows_[e] == row; ++e) {
      Entry& entry = entries_[e];
      reach = std::max(reach, entry.reach);
      entry.reach = reach;
    }
    const Entry* first = nullptr;
    if (begin == e) {
      // A row of a ROW record alone has no entries to point at.
    } else if (begin / EntryStore::kChunkEntries == (e - 1) / EntryStore::kChunkEntries) {
      first = &entries_[begin];
      chunkRows[begin / EntryStore::kChunkEntries] = row;
    } else {
      // The row lies across two chunks: it takes a copy in one piece.
      auto copy = std::make_unique_for_overwrite<Entry[]>(e - begin);
      for (std::size_t i = begin; i < e; ++i) copy[i - begin] = entries_[i];
      first = copy.get();
      entryBlocks_.add(std::move(copy), row);
    }
    rows_.emplace_back(row, colMac, first, first + (e - begin));
    highestRow_ = row;
  }
  for (std::size_t c = 0; c < chunkRows.size(); ++c) entryBlocks_.add(entries_.takeChunk(c), chunkRows[c]);
  entryBlocks_.seal();
  arena_.seal();
  entries_ = {};
  headers_ = {};
  entryRows_ = {};
}

class SheetWalker {
 public:
  SheetWalker(SheetImpl& sheet, const WorkbookGlobals& globals, ReadBudget& budget)
      : sheet_(sheet), globals_(globals), budget_(budget) {}

  void cell(const Record& record) {
    const ByteView body = record.body;
    const auto row = [&] { return loadU16(body.data()); };
    const auto column = [&] { return loadU16(body.data() + 2); };
    switch (record.id) {
      case record::kRow:
        if (body.size() >= 6) sheet_.addHeader(row(), loadU16(body.data() + 4));
        break;
      case record::kLabelSst:
        if (body.size() >= 10) {
          const std::uint32_t index = loadU32(body.data() + 6);
          // An index past the table reads as the empty text.
          const std::string_view text =
              index < globals_.sharedStrings.size() ? globals_.sharedStrings[index] : std::string_view();
          sheet_.addOutside(row(), column(), text);
        }
        break;
      case record::kLabel:
        if (body.size() >= 6) label(body);
        break;
      case record::kNumber:
        if (body.size() >= 14) {
          double value;
          std::memcpy(&value, body.data() + 6, 8);  // IEEE 754, little-endian like the host
          sheet_.addText(row(), column(), made([&](char* out) { return writeNumberText(value, out); }));
        }
        break;
      case record::kRk:
        if (body.size() >= 10) {
          const double value = decodeRk(loadU32(body.data() + 6));
          const std::uint16_t xf = loadU16(body.data() + 4);
          sheet_.addText(row(), column(),
                         made([&](char* out) { return globals_.formats.writeRkText(value, xf, out); }));
        }
        break;
      case record::kBlank:
        if (body.size() >= 4) sheet_.addEmpty(row(), column(), column());
        break;
      case record::kMulRk:
        if (body.size() >= 6) {
          const std::size_t count = (body.size() - 6) / 6;
          multi_.start(count);
          for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* item = body.data() + 4 + 6 * i;
            multi_.add(globals_.formats.writeRkText(decodeRk(loadU32(item + 2)), loadU16(item), multi_.room()));
          }
          sheet_.addMulti(row(), column(), loadU16(body.data() + body.size() - 2), multi_.block(), count);
        }
        break;
      case record::kMulBlank:
        if (body.size() >= 6) sheet_.addEmpty(row(), column(), loadU16(body.data() + body.size() - 2));
        break;
      case record::kHyperlink:
        hyperlink(body);
        break;
      default:
        break;  // FORMULA and every other record make no entry
    }
  }

 private:
  // The rarer records, apart so that the common ones stay lean.
  void label(ByteView body) {
    const BodyString s = globals_.biff5 ? readByteString(body, 6, false, globals_.codePage)
                                        : readUnicodeString(body, 6, false);
    sheet_.addText(loadU16(body.data()), loadU16(body.data() + 2), sheet_.store(s.text));
  }
  void hyperlink(ByteView body) {
    Hyperlink link;
    if (!readHyperlink(body, link) || link.lastRow < link.firstRow) return;
    const std::string_view text = sheet_.store(link.text);
    const std::size_t rows = std::min<std::size_t>(std::size_t{link.lastRow} - link.firstRow + 1, budget_.linkRows);
    budget_.linkRows -= rows;
    for (std::size_t r = 0; r < rows; ++r) {
      sheet_.addText(static_cast<std::uint16_t>(link.firstRow + r), link.firstColumn, text, true, link.lastColumn);
    }
  }

  // A number text written straight into the sheet's arena.
  template <typename Write>
  std::string_view made(const Write& write) {
    return sheet_.keep(write(sheet_.room(kMaxCellTextLength)));
  }

  SheetImpl& sheet_;
  const WorkbookGlobals& globals_;
  ReadBudget& budget_;
  MultiBlock multi_;
};

}  // namespace

std::unique_ptr<LoadedSheet> readSheet(std::string name, ByteView stream, std::size_t offset, std::size_t sizeHint,
                                       const WorkbookGlobals& globals, ReadBudget& budget,
                                       const DiagnosticSink& diagnostic) {
  auto sheet = std::make_unique<SheetImpl>(std::move(name));
  // Most cell records take 14 bytes or more; growing past the guess is fine.
  // Room reserved but never filled costs address space only.
  sheet->reserve(std::min(sizeHint, stream.size()) / 14);
  SheetWalker walker(*sheet, globals, budget);
  RecordReader reader(stream, offset);
  Record record;
  int depth = -1;  // -1 before the sheet's own BOF; above 0 inside an embedded substream
  bool closed = false;
  while (reader.next(record)) {
    const std::size_t cost = 4 + record.body.size();
    if (cost > budget.recordBytes) {
      budget.recordBytes = 0;
      break;
    }
    budget.recordBytes -= cost;
    if (record.id == record::kBof) {
      ++depth;
      if (depth == 0) continue;
    } else if (depth < 0) {
      depth = 0;  // a sheet that starts without its BOF is read all the same
    }
    if (record.id == record::kEof) {
      if (depth == 0) {
        closed = true;
        break;
      }
      --depth;
      continue;
    }
    if (depth == 0) walker.cell(record);
  }
  if (!closed && diagnostic) {
    diagnostic(reader.end() == RecordEnd::kInsideRecord ? "unexpected EOF\n" : "EOF\n");
  }
  sheet->finish();
  return sheet;
}

}  // namespace zarvane::legacy
