#include "workbook/worksheet_part.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace zarvane::workbook {

namespace {

bool before(const SheetCells::Cell& a, const SheetCells::Cell& b) {
  return a.row != b.row ? a.row < b.row : a.column < b.column;
}

template <std::size_t N>
char* put(char* p, const char (&text)[N]) {
  return std::copy_n(text, N - 1, p);
}

char* putColumnLetters(char* p, std::uint32_t column) {
  char letters[3];
  int count = 0;
  for (; column > 0 && count < 3; column = (column - 1) / 26) letters[count++] = static_cast<char>('A' + (column - 1) % 26);
  while (count > 0) *p++ = letters[--count];
  return p;
}

// <row r="1048576"></row> and <c r="XFD1048576" t="s"><v>4294967295</v></c>
constexpr std::size_t kMaxRowTagBytes = 24;
constexpr std::size_t kMaxCellBytes = 45;

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<dimension ref=\"A1\"/>";
constexpr std::string_view kFirstSheetViews =
    "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
    "<sheetFormatPr defaultRowHeight=\"15\"/>";
constexpr std::string_view kOtherSheetViews = "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";

}  // namespace

void SheetCells::set(std::uint32_t column, std::uint32_t row, std::uint32_t stringIndex) {
  const Cell cell{row, column, stringIndex};
  if (ordered_ && !cells_.empty() && !before(cells_.back(), cell)) ordered_ = false;
  cells_.push_back(cell);
}

std::vector<SheetCells::Cell> SheetCells::take() && {
  if (!ordered_) {
    std::stable_sort(cells_.begin(), cells_.end(), before);
    // Of equal positions, stable_sort keeps the order of setting: keep the last.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      if (i + 1 < cells_.size() && !before(cells_[i], cells_[i + 1])) continue;
      cells_[kept++] = cells_[i];
    }
    cells_.resize(kept);
    ordered_ = true;
  }
  return std::move(cells_);
}

WorksheetPart::WorksheetPart(bool firstSheet, SheetCells cells)
    : firstSheet_(firstSheet), cells_(std::move(cells).take()) {}

std::size_t WorksheetPart::sizeHint() const { return 512 + cells_.size() * 40; }

void WorksheetPart::render(std::string& out) const {
  out.reserve(out.size() + sizeHint());
  out += kHead;
  out += firstSheet_ ? kFirstSheetViews : kOtherSheetViews;
  if (cells_.empty()) {
    out += "<sheetData/></worksheet>";
    return;
  }
  out += "<sheetData>";
  for (std::size_t first = 0; first < cells_.size();) {
    const std::uint32_t row = cells_[first].row;
    std::size_t last = first;
    while (last < cells_.size() && cells_[last].row == row) ++last;
    // One write of the whole row into room reserved for its longest form.
    const std::size_t room = kMaxRowTagBytes + (last - first) * kMaxCellBytes;
    const std::size_t start = out.size();
    out.resize(start + room);
    char* const data = out.data();
    char* p = data + start;
    char rowDigits[10];
    const std::size_t rowLength = static_cast<std::size_t>(std::to_chars(rowDigits, rowDigits + 10, row).ptr - rowDigits);
    p = put(p, "<row r=\"");
    p = std::copy_n(rowDigits, rowLength, p);
    p = put(p, "\">");
    for (std::size_t i = first; i < last; ++i) {
      p = put(p, "<c r=\"");
      p = putColumnLetters(p, cells_[i].column);
      p = std::copy_n(rowDigits, rowLength, p);
      p = put(p, "\" t=\"s\"><v>");
      p = std::to_chars(p, p + 10, cells_[i].stringIndex).ptr;
      p = put(p, "</v></c>");
    }
    p = put(p, "</row>");
    out.resize(static_cast<std::size_t>(p - data));
    first = last;
  }
  out += "</sheetData></worksheet>";
}

}  // namespace zarvane::workbook
