#include "legacy/convert.h"

namespace zarvane::legacy {

Result<workbook::Workbook> convertXlsToXlsx(std::string_view) { return fail("conversion is not available in this build"); }

}  // namespace zarvane::legacy
