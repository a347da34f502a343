#include "workbook/xml_text.h"

#include "base/utf.h"

namespace zarvane::workbook {

bool isXmlChar(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

namespace {

bool isPlainAscii(unsigned char byte) {
  return (byte >= 0x20 && byte < 0x80) || byte == 0x09 || byte == 0x0A || byte == 0x0D;
}

}  // namespace

bool isXmlCharacters(std::string_view text, std::size_t maxUnits) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (isPlainAscii(byte)) {
      ++pos, ++units;
    } else {
      const DecodedChar d = decodeUtf8(text, pos);
      // An invalid byte decodes as U+FFFD too, but is not U+FFFD's own bytes.
      if (!isXmlChar(d.codePoint) || (d.codePoint == kReplacementChar && d.length != 3)) return false;
      pos += d.length;
      units += d.codePoint >= 0x10000 ? 2 : 1;
    }
    if (units > maxUnits) return false;
  }
  return true;
}

std::string xmlCharacters(std::string_view text, std::size_t maxUnits) {
  std::string out;
  out.reserve(text.size());
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar d = decodeUtf8(text, pos);
    const char32_t c = isXmlChar(d.codePoint) ? d.codePoint : kReplacementChar;
    const std::size_t width = c >= 0x10000 ? 2 : 1;
    if (units + width > maxUnits) break;
    units += width;
    if (c == d.codePoint && d.length > 1) {
      out.append(text.substr(pos, d.length));  // valid as it stands
    } else {
      appendUtf8(out, c);
    }
    pos += d.length;
  }
  return out;
}

void appendEscapedText(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const char* reference;
    switch (text[pos]) {
      case '&': reference = "&amp;"; break;
      case '<': reference = "&lt;"; break;
      case '>': reference = "&gt;"; break;
      case '\r': reference = "&#13;"; break;
      default: continue;
    }
    out.append(text, start, pos - start);
    out.append(reference);
    start = pos + 1;
  }
  out.append(text, start, text.size() - start);
}

bool needsPreserve(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return !text.empty() && (isSpace(text.front()) || isSpace(text.back()));
}

}  // namespace zarvane::workbook
