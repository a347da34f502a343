// The texts that legacy cell values become: numbers in shortest round-trip
// plain notation, RK values, month and date-time texts, and the choice between
// them that a cell's number format makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarvane::legacy {

// Room enough for any number text: the longest plain notation of a double
// (the smallest subnormal, negative) needs 327 characters.
inline constexpr std::size_t kMaxCellTextLength = 400;

enum class DateSystem { k1900, k1904 };

// An RkNumber: bit 0 divides by 100, bit 1 makes the upper 30 bits a signed
// integer instead of the upper bits of a double.
double decodeRk(std::uint32_t rk);

// Each writes into `out` (kMaxCellTextLength bytes) and returns the length.
std::size_t writeNumberText(double value, char* out);
// Zero when the day number's date falls outside the years 1 to 9999; the
// caller then writes the number text.
std::size_t writeMonthText(double dayNumber, DateSystem system, char* out);
std::size_t writeDateTimeText(double dayNumber, DateSystem system, char* out);

// Whether a format string shows a date: outside quoted text, escaped characters,
// the character after "_" or "*" and bracketed sections, it holds date letters
// (y m d h s) and more of them than digit placeholders (0 # ?).
bool isDateFormat(std::string_view formatString);

// The workbook-wide values that decide how an RK number reads: the XF list's
// format indexes, the formats the workbook defines, and the date system.
class NumberFormats {
 public:
  void addXf(std::uint16_t formatIndex) { xfFormats_.push_back(formatIndex); }
  void addFormat(std::uint16_t index, std::string_view formatString) {
    definedFormats_[index] = isDateFormat(formatString);
  }
  // Settles each XF's kind of text once all records are in; writeRkText works
  // without it too, only slower.
  void seal();
  void setDateSystem(DateSystem system) { dateSystem_ = system; }
  DateSystem dateSystem() const { return dateSystem_; }
  std::size_t xfCount() const { return xfFormats_.size(); }

  // The text of an RK value whose cell has XF index `xf`; returns its length.
  std::size_t writeRkText(double value, std::uint32_t xf, char* out) const;

 private:
  enum class Kind : std::uint8_t { kNumber, kMonth, kDateTime };
  Kind kindOf(std::uint16_t formatIndex) const;

  std::vector<std::uint16_t> xfFormats_;
  std::vector<Kind> xfKinds_;                               // by XF index, once sealed
  std::unordered_map<std::uint16_t, bool> definedFormats_;  // index -> is a date format
  DateSystem dateSystem_ = DateSystem::k1900;
};

}  // namespace zarvane::legacy
