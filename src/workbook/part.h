// The parts of a workbook package (OPC part names such as "xl/workbook.xml",
// without a leading "/") and what each holds until the save writes it.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <pugixml.hpp>

#include "base/bytes.h"
#include "platform/temp_file.h"

namespace zarvane::zip {
struct Deflated;
}

namespace zarvane::workbook {

// A part taken over unchanged from the source package: its entry's data exactly
// as stored there (Deflate or stored), already checked against the entry's CRC.
// Large worksheets and shared strings keep their data in a temporary file shared
// by the workbook's parts; the file goes away with the last part that uses it.
struct SourcePart {
  bool deflated = false;                      // method Deflate; otherwise stored
  std::uint32_t crc = 0;                      // CRC-32 of the uncompressed bytes
  std::uint64_t size = 0;                     // uncompressed size
  std::uint64_t dataSize = 0;                 // size of the data as stored
  Bytes data;                                 // the data, unless spilled
  std::shared_ptr<platform::TempFile> spill;  // set when the data lives there
  std::uint64_t spillOffset = 0;

  bool spilled() const { return spill != nullptr; }
};

// A part held in parsed form and written anew at the save, beginning with the
// XML declaration and a line feed.
struct XmlPart {
  pugi::xml_document document;
};

// A part whose bytes the save writes as they are (compressed).
struct BytesPart {
  std::string bytes;
};

// Where a generated part writes its bytes: appended to text(), which is handed
// on to the sink in pieces, so that a large part is never held whole. The sink
// takes the bytes and leaves the string empty, perhaps with room to reuse.
class PartWriter {
 public:
  using Sink = std::function<void(std::string& piece)>;
  PartWriter(Sink sink, std::size_t pieceBytes) : sink_(std::move(sink)), pieceBytes_(pieceBytes) {}

  std::string& text() { return text_; }
  // Hands the text on once it holds a piece's worth; call where a piece may end.
  void mayCut() {
    if (text_.size() >= pieceBytes_) handOn();
  }
  // Hands on what is left.
  void finish() {
    if (!text_.empty()) handOn();
  }

 private:
  void handOn() {
    sink_(text_);
    assert(text_.empty());
  }

  Sink sink_;
  std::size_t pieceBytes_;
  std::string text_;
};

// A part whose XML is produced at the save by streaming it into a buffer
// (worksheets and shared strings of new workbooks).
class GeneratedPart {
 public:
  virtual ~GeneratedPart() = default;
  // Writes the part's complete bytes; the caller finishes the writer.
  virtual void render(PartWriter& out) const = 0;
  // The same bytes compressed already, when the part was made that way.
  virtual const zip::Deflated* precompressed() const { return nullptr; }
};

// What a part holds: exactly one of these kinds.
using Part = std::variant<SourcePart, XmlPart, BytesPart, std::unique_ptr<GeneratedPart>>;

}  // namespace zarvane::workbook
