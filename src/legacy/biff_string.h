// Strings of BIFF records. 16-bit characters are UTF-16LE (a lone surrogate
// reads as U+FFFD); 8-bit characters are the code points U+0000 to U+00FF in
// BIFF8, or bytes of the workbook's code page in BIFF5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "legacy/code_page.h"

namespace zarvane::legacy {

// Appends 8-bit characters, each the code point of the same value.
void appendLatin1(std::string& out, ByteView chars);
// Appends UTF-16LE code units (an odd last byte is ignored).
void appendUtf16Le(std::string& out, ByteView units);

// A string inside one record body at `offset`: its text and the offset just
// past it. A string cut by the end of the body keeps the characters present.
struct BodyString {
  std::string text;
  std::size_t end = 0;
};

// BIFF8 XLUnicodeString (16-bit count) and ShortXLUnicodeString (8-bit count):
// count, a flags byte (bit 0: 16-bit characters), the characters.
BodyString readUnicodeString(ByteView body, std::size_t offset, bool shortCount);
// BIFF5 strings: count, then bytes of the code page.
BodyString readByteString(ByteView body, std::size_t offset, bool shortCount, const CodePage& codePage);

// A workbook's shared strings, one after another in one buffer.
class SharedStrings {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_.data() + begin, ends_[index] - begin);
  }

  std::string& text() { return text_; }  // appending to the string being read
  void endString() { ends_.push_back(text_.size()); }
  void reserve(std::size_t count) { ends_.reserve(count); }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// The shared strings of an SST record and the CONTINUE records after it, given
// as their bodies in order. A string split between records is one string; where
// its characters go on in the next record, a fresh flags byte starts it.
// Formatting runs and phonetic blocks are passed over, also across records.
SharedStrings readSharedStrings(std::span<const ByteView> bodies);

}  // namespace zarvane::legacy
