/*
 * Turns the body of one hyperlink record into a cell range and a text. readHyperlink takes the
 * range from fixed offsets and hands the rest to linkText, which walks the link object front to
 * back through a Cursor. Optional fields are there only when their flag bit is set, so each has to
 * be stepped over in stored order to reach the moniker. A read that runs out of bytes ends the
 * walk with an empty text and leaves the range usable.
 */
#include "legacy/hyperlink.h"

#include <algorithm>
#include <cstring>

#include "legacy/biff_string.h"

namespace zarvane::legacy {

namespace {

// Class identifiers as stored: Data1..Data3 little-endian, Data4 as bytes.
constexpr std::uint8_t kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                          0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr std::uint8_t kFileMoniker[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

constexpr std::uint32_t kHasMoniker = 0x01;
constexpr std::uint32_t kHasDisplayName = 0x10;
constexpr std::uint32_t kHasFrameName = 0x80;
constexpr std::uint32_t kMonikerSavedAsString = 0x100;

class Cursor {
 public:
  explicit Cursor(ByteView data) : data_(data) {}
  // take() has already moved at_ past the value, hence the load from at_ - 2. The comma expression
  // yields true, so a stored zero does not count as a failed read.
  bool u16(std::uint32_t& v) { return take(2) && (v = loadU16(at_ - 2), true); }
  bool u32(std::uint32_t& v) { return take(4) && (v = loadU32(at_ - 4), true); }
  bool bytes(std::size_t n, ByteView& out) {
    if (!take(n)) return false;
    out = ByteView(at_ - n, n);
    return true;
  }
  // A HyperlinkString: a count of UTF-16 units, the NUL included, then the units.
  bool linkString(ByteView& units) {
    std::uint32_t count = 0;
    // Halving what remains, instead of doubling the count, cannot overflow: with 10 bytes left, a
    // count of 5 passes and 6 fails.
    return u32(count) && count <= remaining() / 2 && bytes(2 * std::size_t{count}, units);
  }
  std::size_t remaining() const { return data_.size() - offset_; }

 private:
  bool take(std::size_t n) {
    if (remaining() < n) return false;
    offset_ += n;
    at_ = data_.data() + offset_;
    return true;
  }
  ByteView data_;
  std::size_t offset_ = 0;
  const std::uint8_t* at_ = nullptr;
};

// UTF-16 text up to the first NUL.
std::string textBeforeNul(ByteView units) {
  // An odd last byte is never loaded: 5 bytes give at most 2 units.
  std::size_t count = 0;
  while (2 * count + 1 < units.size() && loadU16(units.data() + 2 * count) != 0) ++count;
  std::string out;
  appendUtf16Le(out, units.first(2 * count));
  return out;
}

std::string linkText(ByteView object) {
  Cursor in(object);
  std::uint32_t version = 0, flags = 0;
  if (!in.u32(version) || !in.u32(flags)) return {};
  std::string displayName;
  ByteView units;
  if (flags & kHasDisplayName) {
    if (!in.linkString(units)) return {};
    displayName = textBeforeNul(units);
  }
  // The frame name is read only to move the cursor past it.
  if ((flags & kHasFrameName) && !in.linkString(units)) return {};
  if (!(flags & kHasMoniker) || (flags & kMonikerSavedAsString)) return {};
  ByteView classId;
  if (!in.bytes(16, classId)) return {};
  if (std::equal(classId.begin(), classId.end(), kUrlMoniker)) {
    std::uint32_t length = 0;
    ByteView url;
    if (!in.u32(length)) return {};
    // A length beyond the data is cut to what is left, so a truncated URL still gives its
    // beginning.
    if (!in.bytes(std::min<std::size_t>(length, in.remaining()), url)) return {};
    return displayName + "(" + textBeforeNul(url) + ")";
  }
  if (std::equal(classId.begin(), classId.end(), kFileMoniker)) {
    std::uint32_t antiCount = 0, ansiLength = 0, word = 0, unicodeSize = 0, unicodeBytes = 0;
    ByteView skipped;
    if (!in.u16(antiCount) || !in.u32(ansiLength) || !in.bytes(ansiLength, skipped)) return {};
    if (!in.u16(word) || !in.u16(word) || !in.bytes(16 + 4, skipped)) return {};
    // Size zero means that no Unicode path follows; the ANSI path skipped above is not used
    // instead.
    if (!in.u32(unicodeSize) || unicodeSize == 0) return {};
    if (!in.u32(unicodeBytes) || !in.u16(word)) return {};
    ByteView path;
    if (!in.bytes(std::min<std::size_t>(unicodeBytes, in.remaining()), path)) return {};
    std::string out;
    appendUtf16Le(out, path);
    return out;
  }
  return {};
}

}  // namespace

bool readHyperlink(ByteView body, Hyperlink& out) {
  if (body.size() < 8) return false;
  out.firstRow = loadU16(body.data());
  out.lastRow = loadU16(body.data() + 2);
  out.firstColumn = loadU16(body.data() + 4);
  out.lastColumn = loadU16(body.data() + 6);
  // After the range: the record's own class id (16 bytes), then the link object.
  out.text = body.size() >= 24 ? linkText(body.subspan(24)) : std::string();
  return true;
}

}  // namespace zarvane::legacy
