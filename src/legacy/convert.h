// Conversion of a legacy workbook into a new workbook of text cells.
#pragma once

#include <string_view>

#include "base/error.h"
#include "workbook/workbook.h"

namespace zarvane::legacy {

// Reads the .xls at src and returns a new workbook whose cells hold the legacy
// cells' texts. Fails only when the legacy file cannot be opened.
Result<workbook::Workbook> convertXlsToXlsx(std::string_view src);

}  // namespace zarvane::legacy
