#include "workbook/cell_reference.h"

namespace zarvane::workbook {

Result<std::string> cellReference(std::uint32_t column, std::uint32_t row) {
  if (column < 1 || column > kMaxColumn || row < 1 || row > kMaxRow) {
    return fail("cell position column " + std::to_string(column) + ", row " + std::to_string(row) +
                " has no reference");
  }
  char letters[kMaxColumnLetters];
  std::string reference(letters, putColumnLetters(letters, column));
  reference += std::to_string(row);
  return reference;
}

}  // namespace zarvane::workbook
