// Conversion of a legacy workbook into a new workbook of text cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "legacy/legacy_workbook.h"
#include "workbook/workbook.h"

namespace zarvane::legacy {

// Most cells a converted workbook may hold: eight times a full sheet of the
// legacy format's 65,536 rows and 256 columns, which real files reach. Each
// cell costs some ten bytes while the workbook is built and saved.
inline constexpr std::uint64_t kMaxConvertedCells = 134'217'728;

// What a conversion of a file gives: the new workbook, or why there is none,
// and the legacy reader's diagnostic lines of the sheets it read
// (LegacyWorkbook::diagnostics), a failed conversion's too.
struct Conversion {
  Result<workbook::Workbook> workbook;
  std::vector<std::string> diagnostics;
};

// Reads the .xls at src into a new workbook whose cells hold the legacy cells'
// texts. Fails when the legacy file cannot be opened, with the reader's error
// unchanged, or when it would convert into too many cells; the file is no
// longer held open on return.
Conversion convertXlsToXlsx(std::string_view src);

// The conversion of an opened legacy workbook. Sheets go over in order: the
// first names "Sheet1", the others are added; sheets whose names are invalid
// lose their cells, and sheets whose names equal an earlier one in any letter
// case write into it. Every row in the row map gives colMac + 1 cells, columns
// beyond XFD excepted. Fails (kind kContent) as soon as a sheet would take the
// cells made beyond maxCells, before that sheet's cells are made.
Result<workbook::Workbook> convertLegacyWorkbook(LegacyWorkbook& legacy, std::uint64_t maxCells = kMaxConvertedCells);

}  // namespace zarvane::legacy
