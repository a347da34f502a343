/*
 * Turns the strings of BIFF records into text. readUnicodeString and readByteString take one
 * string from a single body, cut it to the bytes present and report where it ends.
 * readSharedStrings walks a list of bodies through a ContinuedReader, which keeps the position in
 * the list and hides the record boundaries, and collects the strings in one SharedStrings buffer.
 * The reader's calls must follow the stored order: lengths, characters, then the trailing data.
 */
#include "legacy/biff_string.h"

#include <algorithm>

#include "base/utf.h"

namespace zarvane::legacy {

void appendLatin1(std::string& out, ByteView chars) {
  for (const std::uint8_t c : chars) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Two UTF-8 bytes are enough up to U+00FF: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

void appendUtf16Le(std::string& out, ByteView units) {
  const std::size_t count = units.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t unit = loadU16(units.data() + 2 * i);
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
      const char32_t low = loadU16(units.data() + 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra ++i passes its
        // low half.
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
      } else {
        // Only the high unit is used up, so the unit after it is read on its own in the next
        // round.
        appendUtf8(out, kReplacementChar);
      }
    } else {
      appendUtf8(out, unit);  // a lone surrogate becomes U+FFFD there
    }
  }
}

BodyString readUnicodeString(ByteView body, std::size_t offset, bool shortCount) {
  BodyString result;
  const std::size_t countSize = shortCount ? 1 : 2;
  if (offset + countSize + 1 > body.size()) {
    result.end = body.size();
    return result;
  }
  const std::size_t count = shortCount ? body[offset] : loadU16(body.data() + offset);
  const bool wide = body[offset + countSize] & 1;
  const std::size_t start = offset + countSize + 1;
  // A count of 10 wide characters with 7 bytes left takes those 7 bytes: three characters, and an
  // end at the body's size.
  const std::size_t bytes = std::min(count * (wide ? 2 : 1), body.size() - start);
  const ByteView chars = body.subspan(start, bytes);
  if (wide) {
    appendUtf16Le(result.text, chars);
  } else {
    appendLatin1(result.text, chars);
  }
  result.end = start + bytes;
  return result;
}

BodyString readByteString(ByteView body, std::size_t offset, bool shortCount, const CodePage& codePage) {
  BodyString result;
  const std::size_t countSize = shortCount ? 1 : 2;
  if (offset + countSize > body.size()) {
    result.end = body.size();
    return result;
  }
  const std::size_t count = shortCount ? body[offset] : loadU16(body.data() + offset);
  const std::size_t start = offset + countSize;
  const std::size_t bytes = std::min(count, body.size() - start);
  codePage.append(result.text, body.subspan(start, bytes));
  result.end = start + bytes;
  return result;
}

namespace {

// Reads across record bodies as one byte sequence, except for characters,
// which restart with a flags byte in each record they continue into.
class ContinuedReader {
 public:
  explicit ContinuedReader(std::span<const ByteView> bodies) : bodies_(bodies) {}

  // When this returns false, out may already be partly filled.
  bool readBytes(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
      if (!ensureData()) return false;
      const std::size_t take = std::min(n, current().size() - pos_);
      std::copy_n(current().data() + pos_, take, out);
      pos_ += take;
      out += take;
      n -= take;
    }
    return true;
  }

  bool skip(std::uint64_t n) {
    while (n > 0) {
      if (!ensureData()) return false;
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, current().size() - pos_));
      pos_ += take;
      n -= take;
    }
    return true;
  }

  // Appends up to `count` characters; false when the data ends first.
  bool readChars(std::string& out, std::size_t count, bool wide) {
    bool ok = true;
    while (count > 0) {
      // ensureData will not do here: a record that continues the characters opens with a flags
      // byte, which has to be taken at this point and may change the width. A string that ends
      // exactly at a record's end leaves the loop first, so the next record's first byte is then
      // read as ordinary data.
      if (index_ < bodies_.size() && pos_ >= current().size()) {
        if (++index_ >= bodies_.size()) {
          ok = false;
          break;
        }
        pos_ = 0;
        if (current().empty()) continue;
        wide = current()[0] & 1;
        pos_ = 1;
      }
      if (index_ >= bodies_.size()) {
        ok = false;
        break;
      }
      const std::size_t charSize = wide ? 2 : 1;
      const std::size_t available = (current().size() - pos_) / charSize;
      if (available == 0) {
        pos_ = current().size();  // an odd byte cannot hold a character
        continue;
      }
      const std::size_t take = std::min(available, count);
      const std::uint8_t* p = current().data() + pos_;
      if (wide) {
        for (std::size_t i = 0; i < take; ++i) units_.push_back(static_cast<char16_t>(loadU16(p + 2 * i)));
      } else {
        // The waiting 16-bit units come before these characters in the text.
        flush(out);
        appendLatin1(out, ByteView(p, take));
      }
      pos_ += take * charSize;
      count -= take;
    }
    flush(out);
    return ok;
  }

  // Also moves on to the next body with data, which fits only between strings, since it takes no
  // flags byte.
  bool atEnd() { return !ensureData(); }

 private:
  void flush(std::string& out) {
    if (units_.empty()) return;
    out += utf16ToUtf8(units_);
    units_.clear();
  }
  const ByteView& current() const { return bodies_[index_]; }
  // Moves past exhausted bodies; false when no data is left.
  bool ensureData() {
    while (index_ < bodies_.size() && pos_ >= current().size()) {
      ++index_;
      pos_ = 0;
    }
    return index_ < bodies_.size();
  }

  // A view of the caller's list, which must outlive the reader.
  std::span<const ByteView> bodies_;
  std::size_t index_ = 0;
  std::size_t pos_ = 0;
  // 16-bit units not yet appended: they wait for the 8-bit characters or the
  // end that follow them, so that a pair split by a record still joins.
  std::u16string units_;
};

}  // namespace

SharedStrings readSharedStrings(std::span<const ByteView> bodies) {
  SharedStrings strings;
  ContinuedReader reader(bodies);
  // The count that drives the loop is in the last four bytes; the first four are only passed over.
  std::uint8_t header[8];
  if (!reader.readBytes(header, 8)) return strings;
  const std::uint32_t unique = loadU32(header + 4);
  std::size_t total = 0;
  for (const ByteView& body : bodies) total += body.size();
  // Every string takes at least 3 bytes, so the data bounds the count.
  strings.reserve(std::min<std::size_t>(unique, total / 3));
  while (strings.size() < unique && !reader.atEnd()) {
    std::uint8_t fields[3];
    if (!reader.readBytes(fields, 3)) break;
    const std::size_t count = loadU16(fields);
    const std::uint8_t flags = fields[2];
    // The lengths stand before the characters and the data they measure after them: 2 runs and a
    // 10-byte phonetic block make 18 bytes to skip. The sum can exceed 32 bits.
    std::uint64_t trailing = 0;
    std::uint8_t extra[4];
    if (flags & 0x08) {  // formatting runs, 4 bytes each
      if (!reader.readBytes(extra, 2)) break;
      trailing += 4ull * loadU16(extra);
    }
    if (flags & 0x04) {  // phonetic block
      if (!reader.readBytes(extra, 4)) break;
      trailing += loadU32(extra);
    }
    const bool whole = reader.readChars(strings.text(), count, flags & 0x01);
    // Ends the string even when it was cut, so that its characters stay readable as the last
    // entry. The earlier breaks leave before any text is appended.
    strings.endString();
    if (!whole || !reader.skip(trailing)) break;
  }
  return strings;
}

}  // namespace zarvane::legacy
