#include "workbook/part.h"

namespace zarvane::workbook {

std::string renderWhole(const GeneratedPart& part) {
  std::string whole;
  PartWriter writer(
      [&](std::string& piece) {
        whole += piece;
        piece.clear();
      },
      std::size_t{1} << 20);
  part.render(writer);
  writer.finish();
  return whole;
}

}  // namespace zarvane::workbook
