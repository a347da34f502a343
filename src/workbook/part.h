// The parts of a workbook package (OPC part names such as "xl/workbook.xml",
// without a leading "/") and what each holds until the save writes it.
#pragma once

#include <string>

#include <pugixml.hpp>

namespace zarvane::workbook {

class Part {
 public:
  virtual ~Part() = default;
};

// A part held in parsed form and written anew at the save, beginning with the
// XML declaration and a line feed.
class XmlPart : public Part {
 public:
  pugi::xml_document document;
};

// A part whose bytes the save writes as they are (compressed).
class BytesPart : public Part {
 public:
  explicit BytesPart(std::string bytes) : bytes(std::move(bytes)) {}
  std::string bytes;
};

// A part whose XML is produced at the save by streaming it into a buffer
// (worksheets and shared strings of new workbooks).
class GeneratedPart : public Part {
 public:
  // Appends the part's complete bytes to out.
  virtual void render(std::string& out) const = 0;
  // A size hint for the buffer, in bytes.
  virtual std::size_t sizeHint() const { return 0; }
};

}  // namespace zarvane::workbook
