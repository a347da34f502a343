#include "legacy/legacy_workbook.h"

namespace zarvane::legacy {

Result<std::unique_ptr<LegacyWorkbook>> openLegacyWorkbook(std::string_view) { return fail("not an excel file"); }
Result<std::unique_ptr<LegacyWorkbook>> openLegacyWorkbook(Bytes) { return fail("not an excel file"); }

}  // namespace zarvane::legacy
