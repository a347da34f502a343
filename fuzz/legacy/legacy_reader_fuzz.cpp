// libFuzzer target over the whole legacy reader: compound file, workbook-wide
// records, every sheet and every text the conversion could ask for. Input that
// is not a compound file is taken as a workbook stream and wrapped in one, so
// that the record parsers get most of the mutations.
#include <cstddef>
#include <cstdint>

#include "cfb/compound_reader.h"
#include "cfb/compound_writer.h"
#include "legacy/legacy_workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvane;
  Bytes file(data, data + size);
  if (!cfb::hasCompoundFileSignature(file)) {
    file = cfb::writeCompoundFile({{"Workbook", std::move(file)}});
  } else if (auto compound = cfb::CompoundFile::open(ByteView(file))) {
    // Each read may cost up to the file size; the program reads one or two streams.
    const std::vector<std::string> names = compound->rootStreamNames();
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) (void)compound->readRootStream(names[i]);
  }
  auto workbook = legacy::openLegacyWorkbook(std::move(file));
  if (!workbook) return 0;
  // Rows are released as the conversion does, in steps the input picks; the
  // rows left must stay whole (a freed text would show as use after free).
  const std::uint32_t step = size > 0 ? 1 + data[size - 1] % 64 : 1;
  std::size_t sum = 0;
  for (std::size_t s = 0; s < (*workbook)->sheetCount(); ++s) {
    (*workbook)->releaseRowsBefore(s + 1, 1);  // not read yet, or no such sheet: nothing happens
    const legacy::Sheet& sheet = (*workbook)->sheet(s);
    sum += sheet.name().size();
    for (std::uint32_t r = 0; r <= sheet.highestRow(); ++r) {
      if (r % step == 0 && r > 0) {
        (*workbook)->releaseRowsBefore(s, static_cast<std::uint16_t>(r));
        (*workbook)->releaseRowsBefore(s, static_cast<std::uint16_t>(r / 2));  // lower: nothing happens
        if (sheet.row(static_cast<std::uint16_t>(r - 1)) != nullptr) __builtin_trap();
      }
      const legacy::Row* row = sheet.row(static_cast<std::uint16_t>(r));
      if (!row) continue;
      // Columns past the last cell hold nothing new; bound the walk so that a
      // huge colMac does not make one input run for minutes.
      const std::uint32_t last = std::min<std::uint32_t>(row->colMac(), 300);
      for (std::uint32_t c = 0; c <= last; ++c) sum += row->textAt(static_cast<std::uint16_t>(c)).size();
      sum += row->textAt(row->colMac()).size() + row->textAt(65535).size();
    }
    (*workbook)->releaseRowsBefore(s, 65535);
    if (const legacy::Row* last = sheet.row(65535)) sum += last->textAt(0).size();
  }
  return sum == static_cast<std::size_t>(-1) ? 1 : 0;
}
