// UTF-8 and UTF-16 text. All text inside the program is UTF-8 in std::string.
// Decoding is strict (no overlong forms, no surrogates, nothing above U+10FFFF);
// each byte that does not start a valid sequence decodes as U+FFFD on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvane {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedChar {
  char32_t codePoint;
  std::size_t length;  // bytes consumed, at least 1
};

// Decodes the character starting at text[pos]; pos must be below text.size().
DecodedChar decodeUtf8(std::string_view text, std::size_t pos);

void appendUtf8(std::string& out, char32_t codePoint);

std::u16string utf8ToUtf16(std::string_view text);
// Lone surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// Length of the text in UTF-16 code units (a character above U+FFFF counts 2).
std::size_t utf16Length(std::string_view text);
// Number of characters (code points; an invalid byte counts as one).
std::size_t codePointCount(std::string_view text);

// The text as part of one line for people to read: control characters (C0,
// DEL, C1) and bytes that are not UTF-8 become U+FFFD, so that a file name can
// neither end the line nor send commands to a terminal.
std::string printableLine(std::string_view text);

// Whether the whole text decodes without a single invalid byte.
bool isValidUtf8(std::string_view text);

}  // namespace zarvane
