// The cells of a new workbook's sheet and the worksheet part written from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "workbook/part.h"

namespace zarvane::workbook {

// Shared-string cells of one sheet. Cells are kept in the order they were set;
// sorting and dropping overwritten cells waits for the part, so that the usual
// order (rows ascending, columns ascending) costs one append per cell.
class SheetCells {
 public:
  struct Cell {
    std::uint32_t row;     // 1..kMaxRow
    std::uint32_t column;  // 1..kMaxColumn
    std::uint32_t stringIndex;
  };

  void set(std::uint32_t column, std::uint32_t row, std::uint32_t stringIndex);
  // Rows ascending, columns ascending within a row, one cell per position: the
  // one set last.
  std::vector<Cell> take() &&;
  std::size_t size() const { return cells_.size(); }

 private:
  std::vector<Cell> cells_;
  bool ordered_ = true;  // every cell lies after the one before it
};

// A worksheet of a new workbook: dimension "A1", one sheet view for workbook
// view 0, the rows that hold cells. The first sheet is the selected one and
// carries the default row height.
class WorksheetPart : public GeneratedPart {
 public:
  WorksheetPart(bool firstSheet, SheetCells cells);
  void render(std::string& out) const override;
  std::size_t sizeHint() const override;
  const std::vector<SheetCells::Cell>& cells() const { return cells_; }

 private:
  bool firstSheet_;
  std::vector<SheetCells::Cell> cells_;  // ordered as SheetCells::take gives them
};

}  // namespace zarvane::workbook
