// Cell references such as B7: column letters A..XFD and a row number
// 1..1048576, both counted from 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zarvane::workbook {

inline constexpr std::uint32_t kMaxColumn = 16384;   // XFD
inline constexpr std::uint32_t kMaxRow = 1048576;

struct CellPosition {
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

// Appends the letters of a column in 1..kMaxColumn: 1 is A, 27 is AA.
void appendColumnLetters(std::string& out, std::uint32_t column);

// Fails for a column or row of 0 or above the limits.
Result<std::string> cellReference(std::uint32_t column, std::uint32_t row);

// Upper-case letters then digits without a leading zero; nothing for anything
// else or a position beyond the limits.
std::optional<CellPosition> parseCellReference(std::string_view reference);

}  // namespace zarvane::workbook
