#include "legacy/row_map.h"

#include <algorithm>

namespace zarvane::legacy {

namespace {

// A chunk's mark is the highest row that reads from it.
void markChunk(std::vector<std::uint16_t>& marks, std::size_t chunk, std::uint16_t row) {
  if (chunk >= marks.size()) marks.resize(chunk + 1, 0);
  if (marks[chunk] < row) marks[chunk] = row;
}

}  // namespace

RowMap::RowMap(std::string name) : name_(std::move(name)) {}
RowMap::~RowMap() = default;

std::string_view RowMap::Entry::textAt(std::size_t position) const {
  switch (kind) {
    case kSingle: return position == 0 ? std::string_view(text, size) : std::string_view();
    case kRepeated: return std::string_view(text, size);
    case kMulti: return position < size ? MultiBlock::text(text, size, position) : std::string_view();
    default: return {};
  }
}

std::string_view RowMap::RowEntries::textAt(std::uint16_t column) const {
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
                                   begin_) -
          1;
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
  assert(cover->reach >= column);
  return cover->textAt(static_cast<std::size_t>(column - cover->first));
}

const Row* RowMap::row(std::uint16_t index) const {
  if (index < releasedBelow_ || rows_.empty() || index < rows_.front().index()) return nullptr;
  // Indexes ascend without repeats, so the row sits at most `index - first`
  // places in; in a sheet without gaps exactly there.
  const std::size_t guess = std::min<std::size_t>(index - rows_.front().index(), rows_.size() - 1);
  if (rows_[guess].index() == index) return &rows_[guess];
  const auto end = rows_.begin() + static_cast<std::ptrdiff_t>(guess);
  const auto it = std::lower_bound(rows_.begin(), end, index,
                                   [](const RowEntries& row, std::uint16_t i) { return row.index() < i; });
  return it != end && it->index() == index ? &*it : nullptr;
}

void RowMap::releaseRowsBefore(std::uint16_t row) {
  if (row <= releasedBelow_) return;
  releasedBelow_ = row;
  for (; released_ < releases_.size() && releases_[released_].row < row; ++released_) {
    const Release& release = releases_[released_];
    if (release.text) {
      texts_.release(release.chunk);
    } else {
      entries_.release(release.chunk);
    }
  }
}

void RowMap::growMarks() { textMarks_.resize(lastTextChunk_ + 1, 0); }

void RowMap::sortEntries() {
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
  ChunkStore<Entry, kEntryChunk> entries;
  std::vector<std::uint16_t> rows;
  rows.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    if (k + 1 < order.size() && entryRows_[order[k + 1]] == entryRows_[i] &&
        entries_[order[k + 1]].first == entries_[i].first) {
      continue;
    }
    entries.push_back(entries_[i]);
    rows.push_back(entryRows_[i]);
  }
  entries_ = std::move(entries);
  entryRows_ = std::move(rows);
}

void RowMap::finish() {
  if (!inOrder_) sortEntries();
  // A later ROW record replaces an earlier header.
  const auto headerOrder = [](const Header& a, const Header& b) { return a.row < b.row; };
  if (!std::is_sorted(headers_.begin(), headers_.end(), headerOrder)) {
    std::stable_sort(headers_.begin(), headers_.end(), headerOrder);
  }
  // Copies of rows go after the entries, which never move.
  const std::size_t entryCount = entries_.size();
  std::size_t rowCount = 0;
  for (std::size_t e = 0, h = 0; e < entryCount || h < headers_.size(); ++rowCount) {
    const std::uint16_t row =
        h == headers_.size() || (e < entryCount && entryRows_[e] < headers_[h].row) ? entryRows_[e] : headers_[h].row;
    while (e < entryCount && entryRows_[e] == row) ++e;
    while (h < headers_.size() && headers_[h].row == row) ++h;
  }
  rows_.reserve(rowCount);
  std::vector<std::uint16_t> entryMarks;  // by chunk of entries_
  std::size_t e = 0;
  std::size_t h = 0;
  while (e < entryCount || h < headers_.size()) {
    std::uint16_t row;
    if (e < entryCount && h < headers_.size()) {
      row = std::min(entryRows_[e], headers_[h].row);
    } else {
      row = e < entryCount ? entryRows_[e] : headers_[h].row;
    }
    assert(rows_.empty() || rows_.back().index() < row);
    std::uint16_t colMac = 0;
    for (; h < headers_.size() && headers_[h].row == row; ++h) colMac = headers_[h].colMac;
    const std::size_t begin = e;
    std::uint16_t reach = 0;
    for (; e < entryCount && entryRows_[e] == row; ++e) {
      Entry& entry = entries_[e];
      assert(e == begin || entries_[e - 1].first < entry.first);
      reach = std::max(reach, entry.reach);
      entry.reach = reach;
    }
    const Entry* first = nullptr;
    if (begin == e) {
      // A row of a ROW record alone has no entries to point at.
    } else if (entries_.chunkOf(begin) == entries_.chunkOf(e - 1)) {
      first = &entries_[begin];
      markChunk(entryMarks, entries_.chunkOf(begin), row);
    } else {
      // The row lies across two chunks: it reads a copy in one piece.
      Entry* copy = entries_.room(e - begin);
      for (std::size_t i = begin; i < e; ++i) copy[i - begin] = entries_[i];
      markChunk(entryMarks, entries_.chunkOf(entries_.keep(e - begin)), row);
      first = copy;
    }
    rows_.emplace_back(row, colMac, first, first + (e - begin));
    highestRow_ = row;
  }
  // Each chunk goes with the highest row that reads from it (a chunk that no
  // row reads from, with the first release).
  const auto markOf = [](const std::vector<std::uint16_t>& marks, std::size_t chunk) {
    return chunk < marks.size() ? marks[chunk] : std::uint16_t{0};
  };
  releases_.reserve(entries_.chunkCount() + texts_.chunkCount());
  for (std::size_t c = 0; c < entries_.chunkCount(); ++c) releases_.push_back({markOf(entryMarks, c), false, c});
  for (std::size_t c = 0; c < texts_.chunkCount(); ++c) releases_.push_back({markOf(textMarks_, c), true, c});
  std::stable_sort(releases_.begin(), releases_.end(),
                   [](const Release& a, const Release& b) { return a.row < b.row; });
  headers_ = {};
  entryRows_ = {};
  textMarks_ = {};
}

}  // namespace zarvane::legacy
