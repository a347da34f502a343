// "xl/workbook.xml": the workbook part, which lists the sheets. A new workbook's
// names each sheet with its id and its relationship, and holds the fixed file
// version, properties, one workbook view and the calculation id.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "workbook/part.h"

namespace zarvane::workbook {

inline constexpr std::string_view kWorkbookPart = "xl/workbook.xml";

struct SheetListing {
  std::string_view name;
  std::uint32_t sheetId;
  std::string_view relationshipId;
};

XmlPart newWorkbookPart(std::span<const SheetListing> sheets);

}  // namespace zarvane::workbook
