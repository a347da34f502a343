// Conversion of a legacy workbook into a new workbook of text cells.
#pragma once

#include <string_view>

#include "base/error.h"
#include "legacy/legacy_workbook.h"
#include "workbook/workbook.h"

namespace zarvane::legacy {

// Reads the .xls at src and returns a new workbook whose cells hold the legacy
// cells' texts. Fails only when the legacy file cannot be opened, with the
// reader's error unchanged; the file is no longer held open on return.
Result<workbook::Workbook> convertXlsToXlsx(std::string_view src);

// The conversion of an opened legacy workbook; it cannot fail. Sheets go over
// in order: the first names "Sheet1", the others are added; sheets whose names
// are invalid lose their cells, and sheets whose names equal an earlier one in
// any letter case write into it. Every row in the row map gives colMac + 1
// cells, columns beyond XFD excepted.
workbook::Workbook convertLegacyWorkbook(LegacyWorkbook& legacy);

}  // namespace zarvane::legacy
