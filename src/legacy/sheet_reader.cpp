#include "legacy/sheet_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "legacy/biff_string.h"
#include "legacy/hyperlink.h"
#include "legacy/record_reader.h"

namespace zarvane::legacy {

namespace {

// Texts made while reading a sheet, in fixed chunks so that views stay valid.
class TextArena {
 public:
  std::string_view store(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > kChunkSize) {
      large_.emplace_back(text);
      return large_.back();
    }
    if (chunks_.empty() || kChunkSize - used_ < text.size()) {
      chunks_.push_back(std::make_unique<char[]>(kChunkSize));
      used_ = 0;
    }
    char* at = chunks_.back().get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
  }

 private:
  static constexpr std::size_t kChunkSize = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = 0;
  std::deque<std::string> large_;
};

// One cell entry. Its text list is one of: nothing (reads empty everywhere);
// one text at its first column; one text repeated in every column; or
// `size` texts of the sheet's list of multi-column texts from index `offset`.
struct Entry {
  enum Kind : std::uint8_t { kEmpty, kSingle, kRepeated, kMulti };
  std::uint16_t row;
  std::uint16_t first;
  std::uint16_t last;
  std::uint16_t reach;  // the largest `last` of this row's entries up to this one
  const char* data;     // kSingle, kRepeated
  std::uint32_t size;   // text length, or the count of texts for kMulti
  std::uint32_t offset : 30;
  std::uint32_t kind : 2;
};

class SheetImpl;

class RowImpl final : public Row {
 public:
  RowImpl(const SheetImpl* sheet, std::uint16_t index, std::uint16_t colMac, const Entry* begin, const Entry* end)
      : sheet_(sheet), begin_(begin), end_(end), index_(index), colMac_(colMac) {}
  std::uint16_t colMac() const override { return colMac_; }
  std::string_view textAt(std::uint16_t column) const override;
  std::uint16_t index() const { return index_; }

 private:
  const SheetImpl* sheet_;
  const Entry* begin_;  // this row's entries, ascending first column, one per first column
  const Entry* end_;
  std::uint16_t index_;
  std::uint16_t colMac_;
};

class SheetImpl final : public Sheet {
 public:
  explicit SheetImpl(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  std::uint16_t highestRow() const override { return highestRow_; }
  const Row* row(std::uint16_t index) const override {
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), index,
                                     [](const RowImpl& row, std::uint16_t i) { return row.index() < i; });
    return it != rows_.end() && it->index() == index ? &*it : nullptr;
  }

  std::string_view text(const Entry& entry, std::size_t position) const {
    switch (entry.kind) {
      case Entry::kSingle:
        return position == 0 ? std::string_view(entry.data, entry.size) : std::string_view();
      case Entry::kRepeated:
        return std::string_view(entry.data, entry.size);
      case Entry::kMulti:
        return position < entry.size ? multiTexts_[entry.offset + position] : std::string_view();
      default:
        return {};
    }
  }

  // Building, in stream order.
  void reserve(std::size_t entries) { entries_.reserve(entries); }
  void addHeader(std::uint16_t row, std::uint16_t colMac) { headers_.push_back({row, colMac}); }
  void addEmpty(std::uint16_t row, std::uint16_t first, std::uint16_t last) {
    entries_.push_back({row, first, last, 0, nullptr, 0, 0, Entry::kEmpty});
  }
  void addText(std::uint16_t row, std::uint16_t column, std::string_view text, bool repeated = false,
               std::uint16_t last = 0) {
    entries_.push_back({row, column, repeated ? last : column, 0, text.data(), static_cast<std::uint32_t>(text.size()),
                        0, repeated ? Entry::kRepeated : Entry::kSingle});
  }
  // Multi-column entries take their texts from here; the list holds fewer
  // texts than 2^30, since each costs the stream at least 6 bytes.
  void addMultiText(std::string_view text) { multiTexts_.push_back(text); }
  std::size_t multiTextCount() const { return multiTexts_.size(); }
  void addMulti(std::uint16_t row, std::uint16_t first, std::uint16_t last, std::size_t offset) {
    entries_.push_back({row, first, last, 0, nullptr, static_cast<std::uint32_t>(multiTexts_.size() - offset),
                        static_cast<std::uint32_t>(offset), Entry::kMulti});
  }
  std::string_view store(std::string_view text) { return arena_.store(text); }
  void finish();

 private:
  struct Header {
    std::uint16_t row;
    std::uint16_t colMac;
  };

  std::string name_;
  std::uint16_t highestRow_ = 0;
  std::vector<Header> headers_;
  std::vector<Entry> entries_;
  std::vector<std::string_view> multiTexts_;
  std::vector<RowImpl> rows_;  // ascending index
  TextArena arena_;
};

std::string_view RowImpl::textAt(std::uint16_t column) const {
  const Entry* at = std::lower_bound(begin_, end_, column, [](const Entry& e, std::uint16_t c) { return e.first < c; });
  if (at != end_ && at->first == column) return sheet_->text(*at, 0);
  // Of the entries that start before the column, the first whose run reaches it:
  // `reach` only grows along the row, so a binary search finds it.
  const Entry* cover = std::lower_bound(begin_, at, column, [](const Entry& e, std::uint16_t c) { return e.reach < c; });
  if (cover != at) return sheet_->text(*cover, static_cast<std::size_t>(column - cover->first));
  return {};
}

void SheetImpl::finish() {
  // A later entry with the same row and first column replaces an earlier one, and
  // a later ROW record replaces an earlier header: sort stably, keep the last.
  const auto entryOrder = [](const Entry& a, const Entry& b) {
    return a.row != b.row ? a.row < b.row : a.first < b.first;
  };
  if (!std::is_sorted(entries_.begin(), entries_.end(), entryOrder)) {
    std::stable_sort(entries_.begin(), entries_.end(), entryOrder);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i + 1 < entries_.size() && entries_[i + 1].row == entries_[i].row &&
        entries_[i + 1].first == entries_[i].first) {
      continue;
    }
    entries_[kept++] = entries_[i];
  }
  entries_.resize(kept);
  entries_.shrink_to_fit();
  std::stable_sort(headers_.begin(), headers_.end(), [](const Header& a, const Header& b) { return a.row < b.row; });

  std::size_t rowCount = 0;
  for (std::size_t e = 0, h = 0; e < entries_.size() || h < headers_.size(); ++rowCount) {
    const std::uint16_t row = h == headers_.size() || (e < entries_.size() && entries_[e].row < headers_[h].row)
                                  ? entries_[e].row
                                  : headers_[h].row;
    while (e < entries_.size() && entries_[e].row == row) ++e;
    while (h < headers_.size() && headers_[h].row == row) ++h;
  }
  rows_.reserve(rowCount);
  std::size_t e = 0;
  std::size_t h = 0;
  while (e < entries_.size() || h < headers_.size()) {
    std::uint16_t row;
    if (e < entries_.size() && h < headers_.size()) {
      row = std::min(entries_[e].row, headers_[h].row);
    } else {
      row = e < entries_.size() ? entries_[e].row : headers_[h].row;
    }
    std::uint16_t colMac = 0;
    for (; h < headers_.size() && headers_[h].row == row; ++h) colMac = headers_[h].colMac;
    const std::size_t begin = e;
    std::uint16_t reach = 0;
    for (; e < entries_.size() && entries_[e].row == row; ++e) {
      reach = std::max(reach, entries_[e].last);
      entries_[e].reach = reach;
    }
    rows_.emplace_back(this, row, colMac, entries_.data() + begin, entries_.data() + e);
    highestRow_ = row;
  }
  headers_.clear();
  headers_.shrink_to_fit();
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
              index < globals_.sharedStrings.size() ? std::string_view(globals_.sharedStrings[index]) : std::string_view();
          sheet_.addText(row(), column(), text);
        }
        break;
      case record::kLabel:
        if (body.size() >= 6) {
          const BodyString s = globals_.biff5 ? readByteString(body, 6, false, globals_.codePage)
                                              : readUnicodeString(body, 6, false);
          sheet_.addText(row(), column(), sheet_.store(s.text));
        }
        break;
      case record::kNumber:
        if (body.size() >= 14) {
          double value;
          std::memcpy(&value, body.data() + 6, 8);  // IEEE 754, little-endian like the host
          sheet_.addText(row(), column(), made(writeNumberText(value, buffer_)));
        }
        break;
      case record::kRk:
        if (body.size() >= 10) {
          const double value = decodeRk(loadU32(body.data() + 6));
          sheet_.addText(row(), column(), made(globals_.formats.writeRkText(value, loadU16(body.data() + 4), buffer_)));
        }
        break;
      case record::kBlank:
        if (body.size() >= 4) sheet_.addEmpty(row(), column(), column());
        break;
      case record::kMulRk:
        if (body.size() >= 6) {
          const std::size_t count = (body.size() - 6) / 6;
          const std::size_t offset = sheet_.multiTextCount();
          for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* item = body.data() + 4 + 6 * i;
            const double value = decodeRk(loadU32(item + 2));
            sheet_.addMultiText(made(globals_.formats.writeRkText(value, loadU16(item), buffer_)));
          }
          sheet_.addMulti(row(), column(), loadU16(body.data() + body.size() - 2), offset);
        }
        break;
      case record::kMulBlank:
        if (body.size() >= 6) sheet_.addEmpty(row(), column(), loadU16(body.data() + body.size() - 2));
        break;
      case record::kHyperlink: {
        Hyperlink link;
        if (!readHyperlink(body, link) || link.lastRow < link.firstRow) break;
        const std::string_view text = sheet_.store(link.text);
        const std::size_t rows = std::min<std::size_t>(std::size_t{link.lastRow} - link.firstRow + 1, budget_.linkRows);
        budget_.linkRows -= rows;
        for (std::size_t r = 0; r < rows; ++r) {
          sheet_.addText(static_cast<std::uint16_t>(link.firstRow + r), link.firstColumn, text, true, link.lastColumn);
        }
        break;
      }
      default:
        break;  // FORMULA and every other record make no entry
    }
  }

 private:
  std::string_view made(std::size_t length) { return sheet_.store(std::string_view(buffer_, length)); }

  SheetImpl& sheet_;
  const WorkbookGlobals& globals_;
  ReadBudget& budget_;
  char buffer_[kMaxCellTextLength];
};

}  // namespace

std::unique_ptr<Sheet> readSheet(std::string name, ByteView stream, std::size_t offset, std::size_t sizeHint,
                                 const WorkbookGlobals& globals, ReadBudget& budget,
                                 const DiagnosticSink& diagnostic) {
  auto sheet = std::make_unique<SheetImpl>(std::move(name));
  // Most cell records take 14 bytes or more; growing past the guess is fine.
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
