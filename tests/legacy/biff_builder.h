// Test helper: hand-built BIFF8 record streams wrapped in compound files, for
// what real writers rarely produce.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "cfb/compound_writer.h"

namespace zarvane::legacy::testing {

// Record payload built by chained calls: each writer appends to `bytes` and returns the same
// object, so call order is field order. It holds no record id or length; Stream::record adds
// those.
class Body {
 public:
  Body& u8(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  // Low byte first: 0x0809 goes out as 09 08. The high part needs no mask because u8 narrows to
  // eight bits, so bits above the sixteenth are dropped.
  Body& u16(std::uint32_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Body& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Body& f64(double v) {
    std::uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    bytes.insert(bytes.end(), raw, raw + 8);
    return *this;
  }
  Body& raw(std::initializer_list<std::uint8_t> v) {
    bytes.insert(bytes.end(), v);
    return *this;
  }
  Body& latin1(std::string_view s) {
    for (const char c : s) u8(static_cast<std::uint8_t>(c));
    return *this;
  }
  Body& utf16(std::u16string_view s) {
    for (const char16_t c : s) u16(c);
    return *this;
  }
  // XLUnicodeString in 8-bit (Latin-1 bytes given) or 16-bit characters.
  Body& string8(std::string_view s) { return u16(static_cast<std::uint32_t>(s.size())).u8(0).latin1(s); }
  // The count is in UTF-16 units, not bytes, so a surrogate pair counts as two; the flag byte 1
  // marks two-byte characters.
  Body& string16(std::u16string_view s) { return u16(static_cast<std::uint32_t>(s.size())).u8(1).utf16(s); }
  Bytes bytes;
};

class Stream {
 public:
  Stream& record(std::uint16_t id, const Body& body = Body()) { return record(id, body.bytes); }
  // Writes id, length and body. The length field has 16 bits and the body is never split, so
  // callers must keep each body within one record.
  Stream& record(std::uint16_t id, const Bytes& body) {
    Body header;
    header.u16(id).u16(static_cast<std::uint32_t>(body.size()));
    bytes.insert(bytes.end(), header.bytes.begin(), header.bytes.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return *this;
  }
  Stream& bof(std::uint16_t type = 0x0010, std::uint16_t version = 0x0600) {
    return record(0x0809, Body().u16(version).u16(type).u16(0).u16(0).u32(0).u32(0));
  }
  Stream& eof() { return record(0x000A); }
  std::size_t size() const { return bytes.size(); }
  Bytes bytes;
};

inline Bytes compoundFile(const Bytes& workbook, const char* name = "Workbook") {
  return cfb::writeCompoundFile({{name, workbook}});
}

// A workbook stream: globals (BOF, `globals`, one BOUNDSHEET per sheet, EOF)
// then each sheet's records as given (BOF and EOF included by the caller).
inline Bytes workbookStream(const Stream& globals, const std::vector<std::pair<std::string, Stream>>& sheets) {
  // BOUNDSHEET: offset(4) state(1) type(1) name (8-bit count, flags, chars).
  const auto boundSheet = [](std::uint32_t offset, const std::string& name) {
    return Body().u32(offset).u8(0).u8(0).u8(static_cast<std::uint32_t>(name.size())).u8(0).latin1(name);
  };
  // Sheet offsets count from the start of the stream, so the size of the globals must be known
  // before the first BOUNDSHEET is written. Empty globals and one sheet "Huge" give 20 (BOF) + 4
  // (EOF) + 4 + 12 = 40, where that sheet's BOF lands.
  std::size_t globalsSize = Stream().bof(0x0005).size() + globals.size() + Stream().eof().size();
  // Offset 0 serves for measuring, since the field takes four bytes whatever its value; the 4 is
  // the record header.
  for (const auto& [name, sheet] : sheets) globalsSize += 4 + boundSheet(0, name).bytes.size();
  Stream out;
  out.bof(0x0005);
  out.bytes.insert(out.bytes.end(), globals.bytes.begin(), globals.bytes.end());
  std::size_t offset = globalsSize;
  for (const auto& [name, sheet] : sheets) {
    out.record(0x0085, boundSheet(static_cast<std::uint32_t>(offset), name));
    offset += sheet.size();
  }
  out.eof();
  for (const auto& [name, sheet] : sheets) out.bytes.insert(out.bytes.end(), sheet.bytes.begin(), sheet.bytes.end());
  return out.bytes;
}

}  // namespace zarvane::legacy::testing
