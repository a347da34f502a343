#include "legacy/code_page.h"

#include "base/utf.h"
#include "legacy/cp936_table.h"

namespace zarvane::legacy {

namespace {

// Code page 1252 at 0x80..0x9F; the rest of the page equals U+0000..U+00FF.
// Zero marks the five bytes the page leaves undefined.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

void CodePage::append(std::string& out, ByteView bytes) const {
  if (number_ == 936) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::uint8_t lead = bytes[i];
      if (lead < 0x80) {
        out.push_back(static_cast<char>(lead));
      } else if (lead == 0x80) {
        appendUtf8(out, 0x20AC);  // the page's one single-byte addition
      } else if (lead == 0xFF || i + 1 == bytes.size() || bytes[i + 1] < kCp936FirstTrail || bytes[i + 1] == 0xFF) {
        appendUtf8(out, kReplacementChar);  // a lead byte without its trail byte
      } else {
        appendUtf8(out, kCp936DoubleByte[lead - kCp936FirstLead][bytes[i + 1] - kCp936FirstTrail]);
        ++i;
      }
    }
    return;
  }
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
