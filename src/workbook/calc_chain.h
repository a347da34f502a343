// "xl/calcChain.xml": the order in which formulas were last calculated. Kept
// as the source holds it, except that a chain must hold at least one cell.
#pragma once

#include <string_view>

namespace zarvane::workbook {

class Workbook;

inline constexpr std::string_view kCalcChainPart = "xl/calcChain.xml";

// Removes a calculation chain without cells together with its content-type
// override and the workbook's relationship to it, so that nothing dangles.
void dropEmptyCalcChain(Workbook& workbook);

}  // namespace zarvane::workbook
