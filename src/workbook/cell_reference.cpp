#include "workbook/cell_reference.h"

#include <charconv>

namespace zarvane::workbook {

void appendColumnLetters(std::string& out, std::uint32_t column) {
  char letters[4];
  int count = 0;
  for (; column > 0 && count < 4; column = (column - 1) / 26) letters[count++] = static_cast<char>('A' + (column - 1) % 26);
  while (count > 0) out.push_back(letters[--count]);
}

Result<std::string> cellReference(std::uint32_t column, std::uint32_t row) {
  if (column < 1 || column > kMaxColumn || row < 1 || row > kMaxRow) {
    return fail("cell position column " + std::to_string(column) + ", row " + std::to_string(row) + " has no reference");
  }
  std::string reference;
  appendColumnLetters(reference, column);
  reference += std::to_string(row);
  return reference;
}

std::optional<CellPosition> parseCellReference(std::string_view reference) {
  CellPosition position;
  std::size_t pos = 0;
  for (; pos < reference.size() && reference[pos] >= 'A' && reference[pos] <= 'Z'; ++pos) {
    if (pos == 3) return std::nullopt;
    position.column = position.column * 26 + static_cast<std::uint32_t>(reference[pos] - 'A' + 1);
  }
  const std::string_view digits = reference.substr(pos);
  if (pos == 0 || digits.empty() || digits.size() > 7 || digits.front() < '1' || digits.front() > '9') return std::nullopt;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), position.row);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (position.column > kMaxColumn || position.row > kMaxRow) return std::nullopt;
  return position;
}

}  // namespace zarvane::workbook
