// Sheet names: which are valid, and the key under which names that differ only
// in letter case (Unicode simple case folding) are the same sheet.
#pragma once

#include <string>
#include <string_view>

namespace zarvane::workbook {

inline constexpr std::size_t kMaxSheetNameUnits = 31;

// Not empty, at most 31 UTF-16 code units, no apostrophe at either end, none of
// : \ / ? * [ ].
bool isValidSheetName(std::string_view name);

// The simple case folding of one character; the character itself when it has none.
char32_t foldCase(char32_t c);

// The name with every character case-folded; equal keys mean the same sheet.
// Bytes that are not valid UTF-8 fold to U+FFFD.
std::string sheetNameKey(std::string_view name);

}  // namespace zarvane::workbook
