#include "legacy/sheet_reader.h"

#include <algorithm>
#include <cstring>

#include "legacy/biff_string.h"
#include "legacy/hyperlink.h"
#include "legacy/record_reader.h"
#include "legacy/row_map.h"

namespace zarvane::legacy {

namespace {

class SheetWalker {
 public:
  SheetWalker(RowMap& sheet, const WorkbookGlobals& globals, ReadBudget& budget)
      : sheet_(sheet), globals_(globals), budget_(budget) {}

  void cell(const Record& record) {
    const ByteView body = record.body;
    const auto row = [&] { return loadU16(body.data()); };
    const auto column = [&] { return loadU16(body.data() + 2); };
    switch (record.id) {
      case record::kRow:
        if (body.size() >= 6) sheet_.addHeader(row(), loadU16(body.data() + 4));
        break;
      case record::kLabelSst:
        if (body.size() >= 10) {
          const std::uint32_t index = loadU32(body.data() + 6);
          // An index past the table reads as the empty text.
          const std::string_view text =
              index < globals_.sharedStrings.size() ? globals_.sharedStrings[index] : std::string_view();
          sheet_.addOutside(row(), column(), text);
        }
        break;
      case record::kLabel:
        if (body.size() >= 6) label(body);
        break;
      case record::kNumber:
        if (body.size() >= 14) {
          double value;
          std::memcpy(&value, body.data() + 6, 8);  // IEEE 754, little-endian like the host
          sheet_.addText(row(), column(), made([&](char* out) { return writeNumberText(value, out); }));
        }
        break;
      case record::kRk:
        if (body.size() >= 10) {
          const double value = decodeRk(loadU32(body.data() + 6));
          const std::uint16_t xf = loadU16(body.data() + 4);
          sheet_.addText(row(), column(),
                         made([&](char* out) { return globals_.formats.writeRkText(value, xf, out); }));
        }
        break;
      case record::kBlank:
        if (body.size() >= 4) sheet_.addEmpty(row(), column(), column());
        break;
      case record::kMulRk:
        if (body.size() >= 6) {
          const std::size_t count = (body.size() - 6) / 6;
          multi_.start(count);
          for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* item = body.data() + 4 + 6 * i;
            multi_.add(globals_.formats.writeRkText(decodeRk(loadU32(item + 2)), loadU16(item), multi_.room()));
          }
          sheet_.addMulti(row(), column(), loadU16(body.data() + body.size() - 2), multi_.block(), count);
        }
        break;
      case record::kMulBlank:
        if (body.size() >= 6) sheet_.addEmpty(row(), column(), loadU16(body.data() + body.size() - 2));
        break;
      case record::kHyperlink: hyperlink(body); break;
      default: break;  // FORMULA and every other record make no entry
    }
  }

 private:
  // The rarer records, apart so that the common ones stay lean.
  void label(ByteView body) {
    const BodyString s =
        globals_.biff5 ? readByteString(body, 6, false, globals_.codePage) : readUnicodeString(body, 6, false);
    sheet_.addText(loadU16(body.data()), loadU16(body.data() + 2), sheet_.store(s.text));
  }
  void hyperlink(ByteView body) {
    Hyperlink link;
    if (!readHyperlink(body, link) || link.lastRow < link.firstRow) return;
    const std::string_view text = sheet_.store(link.text);
    const std::size_t rows = std::min<std::size_t>(std::size_t{link.lastRow} - link.firstRow + 1, budget_.linkRows);
    budget_.linkRows -= rows;
    for (std::size_t r = 0; r < rows; ++r) {
      sheet_.addText(static_cast<std::uint16_t>(link.firstRow + r), link.firstColumn, text, true, link.lastColumn);
    }
  }

  // A number text written straight into the row map's texts.
  template <typename Write>
  std::string_view made(const Write& write) {
    return sheet_.keep(write(sheet_.room(kMaxCellTextLength)));
  }

  RowMap& sheet_;
  const WorkbookGlobals& globals_;
  ReadBudget& budget_;
  MultiBlock multi_;
};

}  // namespace

std::unique_ptr<LoadedSheet> readSheet(std::string name, ByteView stream, std::size_t offset, std::size_t sizeHint,
                                       const WorkbookGlobals& globals, ReadBudget& budget,
                                       std::vector<std::string>& diagnostics) {
  auto sheet = std::make_unique<RowMap>(std::move(name));
  // Most cell records take 14 bytes or more; growing past the guess is fine.
  // Room reserved but never filled costs address space only.
  sheet->reserve(std::min(sizeHint, stream.size()) / 14);
  SheetWalker walker(*sheet, globals, budget);
  RecordReader reader(stream, offset);
  Record record;
  int depth = -1;  // -1 before the sheet's own BOF; above 0 inside an embedded substream
  bool closed = false;
  while (reader.next(record)) {
    const std::size_t cost = 4 + record.body.size();
    if (cost > budget.recordBytes) {
      budget.recordBytes = 0;
      break;
    }
    budget.recordBytes -= cost;
    if (record.id == record::kBof) {
      ++depth;
      if (depth == 0) continue;
    } else if (depth < 0) {
      depth = 0;  // a sheet that starts without its BOF is read all the same
    }
    if (record.id == record::kEof) {
      if (depth == 0) {
        closed = true;
        break;
      }
      --depth;
      continue;
    }
    if (depth == 0) walker.cell(record);
  }
  if (!closed) diagnostics.emplace_back(reader.end() == RecordEnd::kInsideRecord ? "unexpected EOF" : "EOF");
  sheet->finish();
  return sheet;
}

}  // namespace zarvane::legacy
