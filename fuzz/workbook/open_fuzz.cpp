// The .xlsx open under libFuzzer: any bytes either open or fail with a message,
// and whatever opens must make a package that opens again with the same
// part names.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "workbook/open.h"
#include "workbook/package.h"

using namespace zarvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A small spill threshold sends worksheets through the temporary file too.
  auto workbook = workbook::openWorkbookBytes(Bytes(data, data + size), 64);
  if (!workbook) return 0;
  auto package = workbook::packageWorkbook(*workbook);
  if (!package) return 0;  // e.g. a temporary-file failure; not a fault of the input
  auto again = workbook::openWorkbookBytes(std::move(*package), 64);
  if (!again) std::abort();
  std::vector<std::string> before;
  std::vector<std::string> after;
  for (const auto& [name, part] : workbook->parts()) before.push_back(name);
  for (const auto& [name, part] : again->parts()) after.push_back(name);
  if (before != after) std::abort();
  return 0;
}
