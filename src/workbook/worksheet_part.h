// The cells of a new workbook's sheet and the worksheet part written from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/chunk_store.h"
#include "workbook/part.h"
#include "zip/deflate.h"

namespace zarvane::workbook {

// Shared-string cells of one sheet, kept as runs of consecutive columns in the
// order they were set. While cells arrive in save order (rows ascending, columns
// ascending), a large sheet's finished rows are rendered and compressed as they
// come, so that the part is ready when the workbook is; a cell set out of that
// order stops this, and the part is rendered at the save from the cells.
class SheetCells {
 public:
  struct Cell {
    std::uint32_t row;     // 1..kMaxRow
    std::uint32_t column;  // 1..kMaxColumn
    std::uint32_t stringIndex;
  };

  explicit SheetCells(bool firstSheet = false);
  SheetCells(SheetCells&&) noexcept;
  SheetCells& operator=(SheetCells&&) noexcept;
  ~SheetCells();

  // Sets columns firstColumn, firstColumn + 1, ... of the row, one per index.
  void setRow(std::uint32_t row, std::uint32_t firstColumn, std::span<const std::uint32_t> stringIndexes);
  std::size_t size() const { return indexes_.size(); }

 private:
  friend class WorksheetPart;
  struct Run {
    std::uint32_t row;
    std::uint32_t firstColumn;
    std::uint32_t count;
    std::size_t offset;  // of its first index in indexes_
  };
  class EagerRender;

  void handOnFinishedRows();  // every run so far, all of them in finished rows
  // Save order, one cell per position (the one set last).
  std::vector<Cell> sortedCells() const;

  bool firstSheet_;
  ChunkStore<Run, 4096> runs_;
  ChunkStore<std::uint32_t, 65536> indexes_;
  bool ordered_ = true;  // every run lies after the one before it
  std::unique_ptr<EagerRender> eager_;
  std::size_t renderedRuns_ = 0;
};

// A worksheet of a new workbook: dimension "A1", one sheet view for workbook
// view 0, the rows that hold cells. The first sheet is the selected one and
// carries the default row height.
class WorksheetPart : public GeneratedPart {
 public:
  explicit WorksheetPart(SheetCells cells);
  void render(PartWriter& out) const override;
  const zip::Deflated* precompressed() const override { return precompressed_ ? &*precompressed_ : nullptr; }

 private:
  SheetCells cells_;
  std::optional<zip::Deflated> precompressed_;
};

}  // namespace zarvane::workbook
