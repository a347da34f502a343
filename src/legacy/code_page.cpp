#include "legacy/code_page.h"

#include "base/utf.h"

namespace zarvane::legacy {

namespace {

// Code page 1252 at 0x80..0x9F; the rest of the page equals U+0000..U+00FF.
// Zero marks the five bytes the page leaves undefined.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

void CodePage::append(std::string& out, ByteView bytes) const {
  for (const std::uint8_t byte : bytes) {
    if (number_ == 1252 && byte >= 0x80 && byte <= 0x9F) {
      const char16_t mapped = kWindows1252High[byte - 0x80];
      appendUtf8(out, mapped != 0 ? mapped : kReplacementChar);
    } else {
      appendUtf8(out, byte);
    }
  }
}

}  // namespace zarvane::legacy
