// Reading one sheet's substream into its row map: the walk over its records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "legacy/biff_string.h"
#include "legacy/cell_text.h"
#include "legacy/code_page.h"
#include "legacy/legacy_workbook.h"
#include "legacy/row_map.h"

namespace zarvane::legacy {

// What the sheets need from the workbook-wide records.
struct WorkbookGlobals {
  bool biff5 = false;
  CodePage codePage;
  NumberFormats formats;
  SharedStrings sharedStrings;
};

// Limits that keep a hostile stream from costing more than its size justifies.
// Sheets of a sound file never read the same records twice, nor do their
// hyperlinks cover a million rows.
struct ReadBudget {
  std::size_t recordBytes = 0;  // total bytes all sheet walks may read
  std::size_t linkRows = 0;     // total rows all hyperlinks may add entries to
};

// Reads the sheet whose substream starts at `offset` of the workbook stream, up
// to the EOF that closes it. `sizeHint` is the substream's likely size, for
// reserving room up front. When the records end early, the sheet keeps what was
// read and "EOF" or "unexpected EOF" is added to `diagnostics`. The sheet refers
// to `globals`' shared strings, which must outlive it.
std::unique_ptr<LoadedSheet> readSheet(std::string name, ByteView stream, std::size_t offset, std::size_t sizeHint,
                                       const WorkbookGlobals& globals, ReadBudget& budget,
                                       std::vector<std::string>& diagnostics);

}  // namespace zarvane::legacy
