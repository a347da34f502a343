// "xl/styles.xml": the style sheet. A new workbook gets one font (Calibri 11),
// the two required fills, one empty border, one cell format and the "Normal"
// cell style; its cells carry no style of their own.
#pragma once

#include <string_view>

#include "workbook/part.h"

namespace zarvane::workbook {

inline constexpr std::string_view kStylesPart = "xl/styles.xml";

XmlPart newStyles();

}  // namespace zarvane::workbook
