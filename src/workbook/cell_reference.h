// Cell references such as B7: column letters A..XFD and a row number
// 1..1048576, both counted from 1.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace zarvane::workbook {

inline constexpr std::uint32_t kMaxColumn = 16384;  // XFD
inline constexpr std::uint32_t kMaxRow = 1048576;
inline constexpr std::size_t kMaxColumnLetters = 3;

// Writes the letters of a column in 1..kMaxColumn at out (1 is A, 27 is AA);
// returns the end of what it wrote. Inline: sheets write one per cell.
inline char* putColumnLetters(char* out, std::uint32_t column) {
  assert(column >= 1 && column <= kMaxColumn);
  char letters[kMaxColumnLetters];
  std::size_t count = 0;
  for (; column > 0 && count < kMaxColumnLetters; column = (column - 1) / 26) {
    letters[count++] = static_cast<char>('A' + (column - 1) % 26);
  }
  while (count > 0) *out++ = letters[--count];
  return out;
}

// Fails for a column or row of 0 or above the limits.
Result<std::string> cellReference(std::uint32_t column, std::uint32_t row);

}  // namespace zarvane::workbook
