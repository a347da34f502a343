#include "legacy/cell_text.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace zarvane::legacy {

double decodeRk(std::uint32_t rk) {
  double value;
  if (rk & 2) {
    // C++20 defines >> on negative values as an arithmetic shift.
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    value = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
  }
  return (rk & 1) ? value / 100.0 : value;
}

namespace {

// The shortest digits of a value with a fraction, between 2^-6 and 2^53, by
// exact integer arithmetic. The value is m / 2^s (m the 53-bit significand,
// 1 <= s <= 58); the texts that read back as it lie less than half an ulp,
// 2^-(s+1), away. Counted in units of 2^-(s+1), the fraction and that margin fit
// 64 bits even after multiplying by 10. Digits are taken one at a time until the
// digits so far, or those digits with the last one raised, lie within the
// margin; of two such candidates the nearer wins. That is the shortest, nearest
// text, the one the general search prints. The interval's ends need s + 1
// decimals while a text with s decimals always lies inside it, so whether they
// count (ties to even) never matters, nor does the narrower gap below a power
// of two (whose digits end before it does). An exact tie between the two
// candidates returns 0, leaving it to the general search.
std::size_t writeShortestFraction(double value, char* out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - exponent;  // value = significand / 2^shift
  assert(shift >= 1 && shift <= 58);
  const int unitShift = shift + 1;
  const std::uint64_t unitMask = (std::uint64_t{1} << unitShift) - 1;
  const std::uint64_t one = unitMask + 1;
  std::uint64_t rest = (significand << 1) & unitMask;  // the fraction
  std::uint64_t margin = 1;

  char* p = out;
  if (bits >> 63) *p++ = '-';
  p = std::to_chars(p, p + 20, significand >> shift).ptr;
  *p++ = '.';
  // The margin passes `one` within 18 digits, which ends the loop at the latest.
  for (int d = 0; d < 18; ++d) {
    rest *= 10;
    margin *= 10;
    unsigned digit = static_cast<unsigned>(rest >> unitShift);
    rest &= unitMask;
    const std::uint64_t gap = one - rest;
    const bool down = rest < margin;
    const bool up = gap < margin;
    if (down || up) {
      if (down && up) {
        if (rest == gap) return 0;
        if (rest > gap) ++digit;
      } else if (up) {
        ++digit;
      }
      // A carry would mean that a shorter text was inside the margin already.
      if (digit > 9) return 0;
      *p++ = static_cast<char>('0' + digit);
      return static_cast<std::size_t>(p - out);
    }
    *p++ = static_cast<char>('0' + digit);
  }
  return 0;
}

// Whole numbers from 2^53 up, which every finite double there is. Fixed
// notation cannot serve: all its texts of such a value are equally long, and it
// breaks that tie toward the exact integer rather than the shortest digits.
// Scientific notation gives those digits; there are at most 17 of them and
// never more than the integer's own count (below 10^16 the value's 16 digits
// read back), so the text is the digits padded with zeros.
std::size_t writeLargeWhole(double value, char* out) {
  char scientific[32];  // "-d.dddddddddddddddde+308"
  const char* const end =
      std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
  const char* s = scientific;
  char* p = out;
  if (*s == '-') *p++ = *s++;
  const char* const digitsStart = p;
  for (; *s != 'e'; ++s) {
    if (*s != '.') *p++ = *s;
  }
  int exponent = 0;
  std::from_chars(s + 2, end, exponent);  // past "e+"
  assert(exponent + 1 >= p - digitsStart);
  const auto zeros = static_cast<std::size_t>(exponent + 1 - (p - digitsStart));
  std::memset(p, '0', zeros);
  return static_cast<std::size_t>(p + zeros - out);
}

}  // namespace

std::size_t writeNumberText(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "NaN", 3);  // NOLINT(bugprone-not-null-terminated-result): out is counted, the length is returned
    return 3;
  }
  if (std::isinf(value)) {
    std::memcpy(out, value < 0 ? "-Inf" : "+Inf", 4);  // NOLINT(bugprone-not-null-terminated-result): as above
    return 4;
  }
  const double magnitude = std::fabs(value);
  static constexpr double kWholeLimit = 9007199254740992.0;  // 2^53
  if (magnitude < kWholeLimit) {
    // Whole numbers below 2^53 are exact integers whose shortest digits are
    // their integer digits; printing them as integers skips the digit search.
    // -0 takes the general path, which keeps its sign.
    const auto whole = static_cast<std::int64_t>(value);
    if (static_cast<double>(whole) == value) {
      if (whole != 0 || !std::signbit(value)) {
        const auto result = std::to_chars(out, out + kMaxCellTextLength, whole);
        assert(result.ec == std::errc());
        return static_cast<std::size_t>(result.ptr - out);
      }
    } else if (magnitude >= 0.015625) {  // 2^-6
      if (const std::size_t length = writeShortestFraction(value, out)) return length;
    }
  } else {
    return writeLargeWhole(value, out);
  }
  // Below 2^53 fixed notation without a precision gives the shortest digits that
  // read back as the same double: a value with a fraction has no whole number
  // among its texts, so they all share its integer part and the fewest decimals
  // are the fewest digits. -0 keeps its sign.
  const auto result = std::to_chars(out, out + kMaxCellTextLength, value, std::chars_format::fixed);
  assert(result.ec == std::errc());  // kMaxCellTextLength holds any number text
  return static_cast<std::size_t>(result.ptr - out);
}

namespace {

constexpr std::int64_t kNanosPerDay = 86'400'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilTime {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

bool civilFromDayNumber(double dayNumber, DateSystem system, CivilTime& out) {
  // Beyond ±4,000,000 days no date falls in the years 1 to 9999.
  if (!std::isfinite(dayNumber) || std::fabs(dayNumber) > 4'000'000.0) return false;
  static constexpr std::int64_t kEpoch1900 = daysFromCivil(1899, 12, 30);
  static constexpr std::int64_t kEpoch1904 = daysFromCivil(1904, 1, 1);
  const double whole = std::trunc(dayNumber);
  const double remainder = dayNumber - whole;
  std::int64_t days = (system == DateSystem::k1904 ? kEpoch1904 : kEpoch1900) + static_cast<std::int64_t>(whole);
  std::int64_t nanos = static_cast<std::int64_t>(remainder * static_cast<double>(kNanosPerDay));
  if (nanos < 0) {
    days -= 1;
    nanos += kNanosPerDay;
  }
  // The time of day is cut to whole seconds, never rounded.
  const std::int64_t seconds = nanos / 1'000'000'000;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  out.day = doy - (153 * mp + 2) / 5 + 1;
  out.month = mp < 10 ? mp + 3 : mp - 9;
  out.year = static_cast<std::int64_t>(yoe) + era * 400 + (out.month <= 2);
  out.hour = static_cast<unsigned>(seconds / 3600);
  out.minute = static_cast<unsigned>(seconds / 60 % 60);
  out.second = static_cast<unsigned>(seconds % 60);
  return out.year >= 1 && out.year <= 9999;
}

char* writeDigits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

}  // namespace

std::size_t writeMonthText(double dayNumber, DateSystem system, char* out) {
  CivilTime t;
  if (!civilFromDayNumber(dayNumber, system, t)) return 0;
  char* p = writeDigits(out, static_cast<unsigned>(t.year), 4);
  *p++ = '.';
  p = writeDigits(p, t.month, 2);
  return static_cast<std::size_t>(p - out);
}

std::size_t writeDateTimeText(double dayNumber, DateSystem system, char* out) {
  CivilTime t;
  if (!civilFromDayNumber(dayNumber, system, t)) return 0;
  char* p = writeDigits(out, static_cast<unsigned>(t.year), 4);
  *p++ = '-';
  p = writeDigits(p, t.month, 2);
  *p++ = '-';
  p = writeDigits(p, t.day, 2);
  *p++ = 'T';
  p = writeDigits(p, t.hour, 2);
  *p++ = ':';
  p = writeDigits(p, t.minute, 2);
  *p++ = ':';
  p = writeDigits(p, t.second, 2);
  *p++ = 'Z';
  return static_cast<std::size_t>(p - out);
}

bool isDateFormat(std::string_view s) {
  if (s == "General" || s == "@") return false;
  std::size_t dateLetters = 0;
  std::size_t digitPlaceholders = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case '"': {
        const std::size_t close = s.find('"', i + 1);
        i = close == std::string_view::npos ? s.size() : close;
        break;
      }
      case '[': {
        const std::size_t close = s.find(']', i + 1);
        i = close == std::string_view::npos ? s.size() : close;
        break;
      }
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is shown as it is
        break;
      case 'y':
      case 'Y':
      case 'm':
      case 'M':
      case 'd':
      case 'D':
      case 'h':
      case 'H':
      case 's':
      case 'S': ++dateLetters; break;
      case '0':
      case '#':
      case '?': ++digitPlaceholders; break;
      default: break;
    }
  }
  return dateLetters > 0 && dateLetters > digitPlaceholders;
}

NumberFormats::Kind NumberFormats::kindOf(std::uint16_t f) const {
  const bool builtInMonth = (f >= 14 && f <= 17) || f == 22 || (f >= 27 && f <= 36) || (f >= 50 && f <= 58);
  const auto defined = definedFormats_.find(f);
  if (builtInMonth) {
    // A workbook that redefines a month index with a non-date string means a number.
    return defined != definedFormats_.end() && !defined->second ? Kind::kNumber : Kind::kMonth;
  }
  if (f >= 164 && defined != definedFormats_.end() && defined->second) return Kind::kDateTime;
  return Kind::kNumber;
}

void NumberFormats::seal() {
  xfKinds_.clear();
  xfKinds_.reserve(xfFormats_.size());
  for (const std::uint16_t f : xfFormats_) xfKinds_.push_back(kindOf(f));
}

std::size_t NumberFormats::writeRkText(double value, std::uint32_t xf, char* out) const {
  if (xf < xfFormats_.size()) {
    std::size_t length = 0;
    switch (xf < xfKinds_.size() ? xfKinds_[xf] : kindOf(xfFormats_[xf])) {
      case Kind::kMonth: length = writeMonthText(value, dateSystem_, out); break;
      case Kind::kDateTime: length = writeDateTimeText(value, dateSystem_, out); break;
      case Kind::kNumber: break;
    }
    if (length > 0) return length;
  }
  return writeNumberText(value, out);
}

}  // namespace zarvane::legacy
