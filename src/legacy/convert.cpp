#include "legacy/convert.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/cell_reference.h"
#include "workbook/new_workbook.h"

namespace zarvane::legacy {

namespace {

constexpr std::uint32_t kRowsPerRelease = 1024;

// colMac + 1 columns: the one after the last cell is written too.
std::uint32_t columnsOf(const Row& row) {
  return std::min<std::uint32_t>(std::uint32_t{row.colMac()} + 1, workbook::kMaxColumn);
}

std::uint64_t cellsOf(const Sheet& sheet) {
  std::uint64_t cells = 0;
  for (std::uint32_t r = 0; r <= sheet.highestRow(); ++r) {
    if (const Row* row = sheet.row(static_cast<std::uint16_t>(r))) cells += columnsOf(*row);
  }
  return cells;
}

}  // namespace

Result<workbook::Workbook> convertLegacyWorkbook(LegacyWorkbook& legacy, std::uint64_t maxCells) {
  workbook::NewWorkbook target;
  std::uint64_t cells = 0;
  for (std::size_t s = 0; s < legacy.sheetCount(); ++s) {
    const Sheet& sheet = legacy.sheet(s);
    const std::string& name = sheet.name();
    // Failures of the sheet operations are part of the outcome, not errors:
    // an invalid name leaves no sheet to write into, and findSheet says so.
    if (s == 0) {
      (void)target.renameSheet("Sheet1", name);
    } else {
      (void)target.addSheet(name);
    }
    // The sheet's memory goes as its rows are done, for the new workbook to
    // reuse as it grows. At the end all of it goes but what a row 65535 holds:
    // the bound is a row index.
    const std::uint16_t end = static_cast<std::uint16_t>(std::min<std::uint32_t>(sheet.highestRow() + 1u, 65535));
    const std::optional<std::size_t> index = target.findSheet(name);
    if (!index) {
      legacy.releaseRowsBefore(s, end);
      continue;
    }
    // Counted before any of the sheet's cells is made, so that a hostile file
    // fails at once instead of after filling the memory.
    cells += cellsOf(sheet);
    if (cells > maxCells) {
      return fail("the converted workbook would hold more than " + std::to_string(maxCells) + " cells",
                  ErrorKind::kContent);
    }
    std::vector<std::string_view> texts;
    for (std::uint32_t r = 0; r <= sheet.highestRow(); ++r) {
      if (r % kRowsPerRelease == 0 && r > 0) legacy.releaseRowsBefore(s, static_cast<std::uint16_t>(r));
      const Row* row = sheet.row(static_cast<std::uint16_t>(r));
      if (row == nullptr) continue;
      const std::uint32_t columns = columnsOf(*row);
      texts.clear();
      for (std::uint32_t c = 0; c < columns; ++c) texts.push_back(row->textAt(static_cast<std::uint16_t>(c)));
      (void)target.setRowTexts(*index, r + 1, 1, texts);
    }
    legacy.releaseRowsBefore(s, end);
  }
  return std::move(target).finish();
}

Conversion convertXlsToXlsx(std::string_view src) {
  Result<std::unique_ptr<LegacyWorkbook>> legacy = openLegacyWorkbook(src);
  if (!legacy) return {.workbook = fail(legacy.error()), .diagnostics = {}};
  Conversion conversion{.workbook = convertLegacyWorkbook(**legacy), .diagnostics = (*legacy)->diagnostics()};
  legacy->reset();  // the source is released before the caller saves and renames it
  return conversion;
}

}  // namespace zarvane::legacy
