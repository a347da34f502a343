#include "workbook/sheet_name.h"

#include <gtest/gtest.h>

#include "workbook/cell_reference.h"
#include "workbook/new_workbook_probe.h"

namespace zarvane::workbook {
namespace {

TEST(SheetName, Validity) {
  const struct {
    std::string_view name;
    bool valid;
  } cases[] = {
      {"Data", true},
      {"", false},
      {"1234567890123456789012345678901", true},                  // 31 units
      {"12345678901234567890123456789012", false},                // 32 units
      {"123456789012345678901234567890\xF0\x9F\x98\x80", false},  // 30 + a pair = 32 units
      {"12345678901234567890123456789\xF0\x9F\x98\x80", true},    // 29 + a pair = 31 units
      {"\xE6\x95\xB0\xE6\x8D\xAE", true},                         // CJK, 2 units
      {"'Data", false},
      {"Data'", false},
      {"Da'ta", true},
      {"'", false},
      {"a:b", false},
      {"a\\b", false},
      {"a/b", false},
      {"a?b", false},
      {"a*b", false},
      {"a[b", false},
      {"a]b", false},
      {" ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidSheetName(c.name), c.valid) << c.name;
}

TEST(SheetName, KeysFoldCaseSimply) {
  const struct {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"Data", "DATA", true},
      {"Data", "data", true},
      {"Data", "Data1", false},
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", true},  // ΣΑΣ, σας: final sigma folds to σ
      {"\xD0\x94\xD0\x90\xD0\x9D\xD0\x9D\xD0\xAB\xD0\x95", "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5",
       true},                       // ДАННЫЕ
      {"\xE2\x84\xAA", "k", true},  // KELVIN SIGN
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", false},                              // ß has no simple folding to ss
      {"\xC3\x84", "\xC3\xA4", true},                  // Ä ä
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},  // Deseret, above U+FFFF
      {"\xC4\xB0", "i", false},                        // İ folds only in the Turkic (T) mapping
  };
  for (const auto& c : cases) EXPECT_EQ(sheetNameKey(c.a) == sheetNameKey(c.b), c.same) << c.a << " / " << c.b;
}

TEST(CellReference, Letters) {
  const struct {
    std::uint32_t column, row;
    std::string_view reference;
  } cases[] = {
      {1, 1, "A1"},
      {26, 7, "Z7"},
      {27, 1, "AA1"},
      {52, 1,
       "AZ"
       "1"},
      {53, 1, "BA1"},
      {702, 1, "ZZ1"},
      {703, 1, "AAA1"},
      {16384, 1048576, "XFD1048576"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cellReference(c.column, c.row).value_or("?"), c.reference);
    EXPECT_EQ(testing::parseCellReference(c.reference), (testing::CellPosition{c.column, c.row})) << c.reference;
  }
  for (const auto& [column, row] : {std::pair{0u, 1u}, {1u, 0u}, {16385u, 1u}, {1u, 1048577u}}) {
    EXPECT_FALSE(cellReference(column, row)) << column << "," << row;
  }
  for (std::string_view bad :
       {"", "A", "1", "a1", "A0", "A01", "XFE1", "AAAA1", "A1048577", "A1B", "A-1", "A99999999"}) {
    EXPECT_FALSE(testing::parseCellReference(bad)) << bad;
  }
}

}  // namespace
}  // namespace zarvane::workbook
