#include "workbook/worksheet_part.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <string_view>

#include "workbook/cell_reference.h"
#include "workbook/xml_text.h"

namespace zarvane::workbook {

namespace {

// Sheets with fewer cells are rendered at the save; larger ones as they fill.
constexpr std::size_t kEagerCells = 32768;
// Cells of a batch of finished rows: about a piece's worth of XML at some 32
// bytes a cell.
constexpr std::size_t kBatchCells = zip::kDeflatePieceBytes / 32;

template <std::size_t N>
char* put(char* p, const char (&text)[N]) {
  return std::copy_n(text, N - 1, p);
}

// <row r="1048576"></row> and <c r="XFD1048576" t="s"><v>4294967295</v></c>
constexpr std::size_t kMaxRowTagBytes = 24;
constexpr std::size_t kMaxCellBytes = 45;

constexpr std::string_view kHead =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<dimension ref=\"A1\"/>";
constexpr std::string_view kFirstSheetViews =
    "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
    "<sheetFormatPr defaultRowHeight=\"15\"/>";
constexpr std::string_view kOtherSheetViews = "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
constexpr std::string_view kTail = "</sheetData></worksheet>";

void appendHead(std::string& out, bool firstSheet) {
  out += kXmlDeclaration;
  out += kHead;
  out += firstSheet ? kFirstSheetViews : kOtherSheetViews;
}

// Appends one <row> element with `cellCount` cells, which forEachCell(put)
// produces by calling put(column, stringIndex) in ascending column order. The
// row is written in one pass into room reserved for its longest form.
template <typename ForEachCell>
void appendRow(std::string& out, std::uint32_t row, std::size_t cellCount, ForEachCell&& forEachCell) {
  const std::size_t start = out.size();
  const std::size_t room = kMaxRowTagBytes + cellCount * kMaxCellBytes;
  out.resize_and_overwrite(start + room, [&](char* data, std::size_t) {
    char rowDigits[10];
    const auto rowLength = static_cast<std::size_t>(std::to_chars(rowDigits, rowDigits + 10, row).ptr - rowDigits);
    char* p = put(data + start, "<row r=\"");
    p = std::copy_n(rowDigits, rowLength, p);
    p = put(p, "\">");
    forEachCell([&](std::uint32_t column, std::uint32_t stringIndex) {
      p = put(p, "<c r=\"");
      p = putColumnLetters(p, column);
      p = std::copy_n(rowDigits, rowLength, p);
      p = put(p, "\" t=\"s\"><v>");
      p = std::to_chars(p, p + 10, stringIndex).ptr;
      p = put(p, "</v></c>");
    });
    p = put(p, "</row>");
    assert(static_cast<std::size_t>(p - data) <= start + room);
    return static_cast<std::size_t>(p - data);
  });
}

// Rows [first, end) of runs, each run's indexes at indexes[run.offset] on;
// afterRow() follows each row.
template <typename Runs, typename Indexes, typename AfterRow>
void appendRuns(std::string& out, const Runs& runs, std::size_t first, std::size_t end, const Indexes& indexes,
                AfterRow&& afterRow) {
  for (std::size_t r = first; r < end;) {
    const std::uint32_t row = runs[r].row;
    std::size_t rowEnd = r;
    std::size_t cellCount = 0;
    for (; rowEnd < end && runs[rowEnd].row == row; ++rowEnd) cellCount += runs[rowEnd].count;
    appendRow(out, row, cellCount, [&](auto&& put) {
      for (; r < rowEnd; ++r) {
        const auto& run = runs[r];
        for (std::uint32_t k = 0; k < run.count; ++k) put(run.firstColumn + k, indexes[run.offset + k]);
      }
    });
    afterRow();
  }
}

}  // namespace

// The part being compressed while the sheet fills: finished rows are copied
// into batches that the stream's threads render and compress.
class SheetCells::EagerRender {
 public:
  explicit EagerRender(bool firstSheet) {
    std::string head;
    appendHead(head, firstSheet);
    head += "<sheetData>";
    stream_.add(std::move(head));
  }

  void addRuns(const ChunkStore<Run, 4096>& runs, std::size_t first, std::size_t end,
               const ChunkStore<std::uint32_t, 65536>& indexes) {
    for (std::size_t r = first; r < end; ++r) {
      Run run = runs[r];
      const std::size_t from = run.offset;
      run.offset = batch_.indexes.size();
      batch_.runs.push_back(run);
      for (std::uint32_t k = 0; k < run.count; ++k) batch_.indexes.push_back(indexes[from + k]);
    }
    if (batch_.indexes.size() >= kBatchCells) handOnBatch();
  }

  Result<zip::Deflated> finish() {
    handOnBatch();
    stream_.add(std::string(kTail));
    return stream_.finish();
  }

 private:
  struct Batch {
    std::vector<Run> runs;
    std::vector<std::uint32_t> indexes;
  };

  void handOnBatch() {
    if (batch_.runs.empty()) return;
    stream_.add([batch = std::move(batch_)](std::string& out) {
      // The longest form of every row: the buffer is never copied as it grows.
      out.reserve(batch.runs.size() * kMaxRowTagBytes + batch.indexes.size() * kMaxCellBytes);
      appendRuns(out, batch.runs, 0, batch.runs.size(), batch.indexes, [] {});
    });
    batch_ = Batch();
  }

  zip::DeflateStream stream_;
  Batch batch_;
};

SheetCells::SheetCells(bool firstSheet) : firstSheet_(firstSheet) {}
SheetCells::SheetCells(SheetCells&&) noexcept = default;
SheetCells& SheetCells::operator=(SheetCells&&) noexcept = default;
SheetCells::~SheetCells() = default;

void SheetCells::setRow(std::uint32_t row, std::uint32_t firstColumn, std::span<const std::uint32_t> stringIndexes) {
  assert(row >= 1 && row <= kMaxRow && firstColumn >= 1 && firstColumn - 1 + stringIndexes.size() <= kMaxColumn);
  if (stringIndexes.empty()) return;
  if (!runs_.empty()) {
    Run& last = runs_.back();
    const std::uint32_t lastColumn = last.firstColumn + last.count - 1;
    if (ordered_ && (row < last.row || (row == last.row && firstColumn <= lastColumn))) {
      ordered_ = false;
      eager_.reset();
    }
    if (row == last.row && firstColumn == lastColumn + 1) {
      last.count += static_cast<std::uint32_t>(stringIndexes.size());
    } else {
      if (ordered_ && row != last.row && (eager_ || size() >= kEagerCells)) handOnFinishedRows();
      runs_.push_back({row, firstColumn, static_cast<std::uint32_t>(stringIndexes.size()), indexes_.size()});
    }
  } else {
    runs_.push_back({row, firstColumn, static_cast<std::uint32_t>(stringIndexes.size()), 0});
  }
  for (const std::uint32_t index : stringIndexes) indexes_.push_back(index);
}

void SheetCells::handOnFinishedRows() {
  if (!eager_) eager_ = std::make_unique<EagerRender>(firstSheet_);
  eager_->addRuns(runs_, renderedRuns_, runs_.size(), indexes_);
  renderedRuns_ = runs_.size();
}

std::vector<SheetCells::Cell> SheetCells::sortedCells() const {
  std::vector<Cell> cells;
  cells.reserve(size());
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    const Run& run = runs_[r];
    for (std::uint32_t k = 0; k < run.count; ++k)
      cells.push_back({run.row, run.firstColumn + k, indexes_[run.offset + k]});
  }
  const auto before = [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; };
  std::stable_sort(cells.begin(), cells.end(), before);
  // Of equal positions, stable_sort keeps the order of setting: keep the last.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i + 1 < cells.size() && !before(cells[i], cells[i + 1])) continue;
    cells[kept++] = cells[i];
  }
  cells.resize(kept);
  return cells;
}

WorksheetPart::WorksheetPart(SheetCells cells) : cells_(std::move(cells)) {
  if (!cells_.eager_) return;
  if (cells_.ordered_) {
    cells_.handOnFinishedRows();
    // A failure leaves the part to be rendered again at the save.
    if (Result<zip::Deflated> done = cells_.eager_->finish()) precompressed_ = std::move(*done);
  }
  cells_.eager_.reset();
}

void WorksheetPart::render(PartWriter& writer) const {
  appendHead(writer.text(), cells_.firstSheet_);
  if (cells_.size() == 0) {
    writer.text() += "<sheetData/></worksheet>";
    return;
  }
  writer.text() += "<sheetData>";
  if (cells_.ordered_) {
    appendRuns(writer.text(), cells_.runs_, 0, cells_.runs_.size(), cells_.indexes_, [&] { writer.mayCut(); });
  } else {
    const std::vector<SheetCells::Cell> cells = cells_.sortedCells();
    for (std::size_t first = 0; first < cells.size();) {
      std::size_t end = first;
      while (end < cells.size() && cells[end].row == cells[first].row) ++end;
      appendRow(writer.text(), cells[first].row, end - first, [&](auto&& put) {
        for (; first < end; ++first) put(cells[first].column, cells[first].stringIndex);
      });
      writer.mayCut();
    }
  }
  writer.text() += kTail;
}

}  // namespace zarvane::workbook
