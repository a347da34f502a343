// The 8-bit code pages of BIFF5 workbooks, named by their CODEPAGE record.
// BIFF8 never needs them: its 8-bit characters are U+0000 to U+00FF.
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"

namespace zarvane::legacy {

class CodePage {
 public:
  // Windows code page numbers. 1252 and 936 are decoded as such; any other page
  // reads its bytes as U+0000 to U+00FF.
  explicit CodePage(std::uint16_t number = 1252) : number_(number) {}
  std::uint16_t number() const { return number_; }
  // Appends the bytes' characters as UTF-8; a byte sequence the page does not
  // map reads as U+FFFD.
  void append(std::string& out, ByteView bytes) const;

 private:
  std::uint16_t number_;
};

}  // namespace zarvane::legacy
