#include "workbook/worksheet_part.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "workbook/cell_reference.h"

namespace zarvane::workbook {

namespace {

bool before(const SheetCells::Cell& a, const SheetCells::Cell& b) {
  return a.row != b.row ? a.row < b.row : a.column < b.column;
}

void appendNumber(std::string& out, std::uint32_t value) {
  char digits[10];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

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
  char rowDigits[10];
  std::string_view rowText;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const SheetCells::Cell& cell = cells_[i];
    if (i == 0 || cell.row != cells_[i - 1].row) {
      if (i != 0) out += "</row>";
      const auto end = std::to_chars(rowDigits, rowDigits + sizeof rowDigits, cell.row).ptr;
      rowText = std::string_view(rowDigits, static_cast<std::size_t>(end - rowDigits));
      out += "<row r=\"";
      out += rowText;
      out += "\">";
    }
    out += "<c r=\"";
    appendColumnLetters(out, cell.column);
    out += rowText;
    out += "\" t=\"s\"><v>";
    appendNumber(out, cell.stringIndex);
    out += "</v></c>";
  }
  out += "</row></sheetData></worksheet>";
}

}  // namespace zarvane::workbook
