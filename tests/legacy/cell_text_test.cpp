#include "legacy/cell_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace zarvane::legacy {
namespace {

std::string numberText(double v) {
  char out[kMaxCellTextLength];
  return std::string(out, writeNumberText(v, out));
}

// The shortest digits that read back, as scientific notation gives them (the
// nearest of equally short ones), moved into plain notation.
std::string shortestPlainText(double v) {
  char buffer[64];
  char* const end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific).ptr;
  const std::string scientific(buffer, end);
  const bool negative = scientific[0] == '-';
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (std::size_t i = negative; i < e; ++i) {
    if (scientific[i] != '.') digits += scientific[i];
  }
  const int point = std::stoi(scientific.substr(e + 1)) + 1;  // digits before the decimal point
  std::string text;
  if (point <= 0) {
    text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    text = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    text = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + text : text;
}

TEST(RkTest, DecodesIntegersDoublesAndHundredths) {
  const struct {
    std::uint32_t rk;
    double value;
  } cases[] = {
      {0x3FF00000, 1.0},
      {0x16, 5.0},
      {0xFFFFFFEE, -5.0},
      {0x134B, 12.34},
      {0x3FF00001, 0.01},
      {0xFFFFFFFE, -1.0},
      {0x80000002, -536870912.0},
      {0x7FFFFFFE, 536870911.0},
      {0x011486AB, 45306.02 /* 4530602 / 100 */},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeRk(c.rk), c.value) << std::hex << c.rk;
}

TEST(NumberTextTest, ShortestRoundTripInPlainNotation) {
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {42, "42"},
      {0.1, "0.1"},
      {12.34, "12.34"},
      {-0.0, "-0"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {-5, "-5"},
      {0.0, "0"},
      {9007199254740991.0, "9007199254740991"},  // the largest the integer path takes
      {-9007199254740991.0, "-9007199254740991"},
      // From 2^53 up: the shortest digits padded with zeros, not the exact
      // integer (123456789012345696, 99999999999999991611392, 309 exact digits).
      {9007199254740992.0, "9007199254740992"},
      {9007199254740994.0, "9007199254740994"},
      {-9007199254740994.0, "-9007199254740994"},
      {1.234567890123457e17, "123456789012345700"},
      {-1.234567890123457e17, "-123456789012345700"},
      {18446744073709551616.0, "18446744073709552000"},  // 2^64
      {1e22, "10000000000000000000000"},
      {1e23, "100000000000000000000000"},
      {-1e23, "-100000000000000000000000"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {-std::numeric_limits<double>::max(), "-17976931348623157" + std::string(292, '0')},
      {45306.02, "45306.02"},
      {123456789012345678.0, "123456789012345680"},
      {43831.00211805556, "43831.00211805556"},  // a date-time with seconds
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {-2.5, "-2.5"},
      {0.015625, "0.015625"},  // 2^-6, the smallest value the exact digit search takes
      {0.0156249, "0.0156249"},
      {0.5, "0.5"},
      {4503599627370495.5, "4503599627370495.5"},   // the largest value with a fraction
      {1125899906842624.25, "1125899906842624.2"},  // two nearest texts: the even digit
      {1125899906842624.75, "1125899906842624.8"},
      {std::numeric_limits<double>::denorm_min() * 2, "0." + std::string(322, '0') + "1"},  // nearer than 9e-324
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text);
  // Every path gives the shortest digits, over values of every kind. (Fixed
  // notation is no reference: from 2^53 up it prints the exact integer.)
  std::mt19937_64 random(20261216);
  for (int i = 0; i < 700000; ++i) {
    double value;
    switch (i % 7) {
      case 0:  // a few decimals, any magnitude that fits them
        value = static_cast<double>(static_cast<std::int64_t>(random() % 2000000000000) - 1000000000000) /
                std::pow(10.0, static_cast<int>(random() % 13));
        break;
      case 1:  // arbitrary bit patterns (NaN and infinities left out)
        value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        break;
      case 2:  // day numbers with a time of day
        value = static_cast<double>(random() % 3000000) / 7.0 + static_cast<double>(random() % 86400) / 86400.0;
        break;
      case 3:  // near the limits of the shortcuts
        value = std::ldexp(1.0 + static_cast<double>(random() % 1000) / 1000.0, 40 + static_cast<int>(random() % 14)) +
                static_cast<double>(random() % 100) / 8.0;
        break;
      case 4:  // any significand, from 2^-8 to 2^54, powers of two among them
        value = std::ldexp(1.0 + (random() % 8 == 0 ? 0.0 : static_cast<double>(random() >> 12) * 0x1p-52),
                           static_cast<int>(random() % 63) - 8);
        break;
      case 5:  // whole numbers from 2^53 up to 2^81, any significand
        value = std::ldexp(static_cast<double>((random() >> 11) | (std::uint64_t{1} << 52)),
                           static_cast<int>(random() % 28) + 1);
        break;
      default:  // day numbers with a time of day to the second
        value = static_cast<double>(random() % 3000000) + static_cast<double>(random() % 86400) / 86400.0;
        break;
    }
    if (random() % 2) value = -value;
    ASSERT_EQ(numberText(value), shortestPlainText(value)) << std::hexfloat << value;
  }
  // The longest plain notations fit the buffer.
  EXPECT_EQ(numberText(std::numeric_limits<double>::denorm_min()).size(), 326u);
  EXPECT_EQ(numberText(std::numeric_limits<double>::max()).size(), 309u);
  EXPECT_EQ(numberText(-std::numeric_limits<double>::denorm_min()).size(), 327u);
}

TEST(DateFormatTest, DateLettersOutsideLiteralsOutnumberDigitPlaceholders) {
  const struct {
    const char* format;
    bool date;
  } cases[] = {
      {"yyyy-mm-dd", true},
      {"m/d/yy", true},
      {"h:mm", true},
      {"[h]:mm:ss", true},
      {"[$-409]d-mmm-yy;@", true},
      {"mm:ss.0", true},
      {"dd/mm/yyyy hh:mm:ss", true},
      {"General", false},
      {"@", false},
      {"0.000", false},
      {"#,##0.00", false},
      {"\"day\" 0", false},
      {"\"yyyy\"0", false},
      {"0\\d", false},
      {"_d0", false},
      {"*s0", false},
      {"[Red]0.00", false},
      {"0.00E+00", false},
      {"d0.00", false /* 1 date letter, 3 digits */},
      {"", false},
      {"[unclosed", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isDateFormat(c.format), c.date) << c.format;
}

// The text table of RK values under number formats.
TEST(RkTextTest, FormatsDecideBetweenNumberMonthAndDateTime) {
  NumberFormats formats;
  formats.addXf(0);    // 0: General
  formats.addXf(14);   // 1: built-in month format
  formats.addXf(164);  // 2: user date format
  formats.addXf(165);  // 3: user number format
  formats.addXf(166);  // 4: General stored as a user format
  formats.addXf(170);  // 5: no FORMAT record
  formats.addXf(20);   // 6: built-in time format
  formats.addXf(46);   // 7: built-in time format
  formats.addXf(50);   // 8: month index redefined with a number format
  formats.addXf(51);   // 9: month index redefined with a date format
  formats.addXf(22);   // 10
  formats.addFormat(164, "yyyy-mm-dd");
  formats.addFormat(165, "0.000");
  formats.addFormat(166, "General");
  formats.addFormat(50, "0.000");
  formats.addFormat(51, "yyyy-mm-dd");
  const auto text = [&](double v, std::uint32_t xf) {
    char out[kMaxCellTextLength];
    return std::string(out, formats.writeRkText(v, xf, out));
  };
  EXPECT_EQ(text(45306, 1), "2024.01");
  EXPECT_EQ(text(1234.5, 2), "1903-05-18T12:00:00Z");
  EXPECT_EQ(text(1234.5, 3), "1234.5");
  EXPECT_EQ(text(42, 4), "42");
  EXPECT_EQ(text(42, 5), "42");
  EXPECT_EQ(text(42, 11), "42");  // XF index past the list
  EXPECT_EQ(text(45306.02, 2), "2024-01-15T00:28:47Z");
  EXPECT_EQ(text(1, 1), "1899.12");
  EXPECT_EQ(text(60, 1), "1900.02");
  EXPECT_EQ(text(61, 1), "1900.03");
  EXPECT_EQ(text(61, 2), "1900-03-01T00:00:00Z");
  EXPECT_EQ(text(60, 2), "1900-02-28T00:00:00Z");
  EXPECT_EQ(text(0.5, 2), "1899-12-30T12:00:00Z");
  EXPECT_EQ(text(-0.25, 2), "1899-12-29T18:00:00Z");
  EXPECT_EQ(text(0.5, 6), "0.5");
  EXPECT_EQ(text(0.5, 7), "0.5");
  EXPECT_EQ(text(1234.5, 8), "1234.5");
  EXPECT_EQ(text(45306, 9), "2024.01");
  EXPECT_EQ(text(45306.5, 10), "2024.01");
  EXPECT_EQ(text(45306.5, 0), "45306.5");
  // Dates outside the years 1 to 9999 fall back to the number text.
  EXPECT_EQ(text(1e7, 2), "10000000");
  EXPECT_EQ(text(-700000, 1), "-700000");
  EXPECT_EQ(text(2958465.9999999, 2), "9999-12-31T23:59:59Z");
  EXPECT_EQ(text(std::nan(""), 2), "NaN");
  formats.setDateSystem(DateSystem::k1904);
  EXPECT_EQ(text(45306.5, 2), "2028-01-16T12:00:00Z");
  EXPECT_EQ(text(0.5, 2), "1904-01-01T12:00:00Z");
  EXPECT_EQ(text(45306, 1), "2028.01");
}

}  // namespace
}  // namespace zarvane::legacy
