// "xl/styles.xml": the style sheet. A new workbook gets one font (Calibri 11),
// the two required fills, one empty border, one cell format and the "Normal"
// cell style; its cells carry no style of their own.
#pragma once

#include <string_view>

#include "workbook/part.h"

namespace zarvane::workbook {

class Workbook;

inline constexpr std::string_view kStylesPart = "xl/styles.xml";

XmlPart newStyles();

// The style sheet is always written: a package that holds no part of the
// styles type gets newStyles() at kStylesPart, when its workbook part lies in
// "xl/" beside it. Its content types and relationships stay as they are.
void addMissingStyles(Workbook& workbook);

}  // namespace zarvane::workbook
