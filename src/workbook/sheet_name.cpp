#include "workbook/sheet_name.h"

#include <algorithm>

#include "base/utf.h"
#include "workbook/case_folding_table.h"

namespace zarvane::workbook {

bool isValidSheetName(std::string_view name) {
  if (name.empty() || name.front() == '\'' || name.back() == '\'') return false;
  if (name.find_first_of(":\\/?*[]") != std::string_view::npos) return false;
  return utf16Length(name) <= kMaxSheetNameUnits;
}

char32_t foldCase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  const CaseFoldingPair* end = kCaseFoldingTable + kCaseFoldingTableSize;
  const CaseFoldingPair* it = std::lower_bound(kCaseFoldingTable, end, c,
                                               [](const CaseFoldingPair& pair, char32_t v) { return pair.from < v; });
  return it != end && it->from == c ? it->to : c;
}

std::string sheetNameKey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const DecodedChar d = decodeUtf8(name, pos);
    appendUtf8(key, foldCase(d.codePoint));
    pos += d.length;
  }
  return key;
}

}  // namespace zarvane::workbook
