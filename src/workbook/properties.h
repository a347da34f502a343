// The document properties of a new workbook, "docProps/app.xml" and
// "docProps/core.xml": fixed texts, copied as they are. The application and the
// author are this program's own; the dates are fixed, never the time of use.
#pragma once

#include <string_view>

#include "workbook/part.h"

namespace zarvane::workbook {

inline constexpr std::string_view kAppPropertiesPart = "docProps/app.xml";
inline constexpr std::string_view kCorePropertiesPart = "docProps/core.xml";

BytesPart newAppProperties();
BytesPart newCoreProperties();

}  // namespace zarvane::workbook
