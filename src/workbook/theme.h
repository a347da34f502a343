// "xl/theme/theme1.xml": the theme. A new workbook gets the "Office Theme":
// its colour scheme, Calibri Light and Calibri with a typeface for each script,
// and plain fill, line, effect and background styles.
#pragma once

#include <string_view>

#include "workbook/part.h"

namespace zarvane::workbook {

inline constexpr std::string_view kThemePart = "xl/theme/theme1.xml";

XmlPart newTheme();

}  // namespace zarvane::workbook
