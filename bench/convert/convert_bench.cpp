// Converting and locking a legacy workbook, stage by stage: the conversion
// (legacy read and new workbook), then the save (the package rendered,
// compressed, zipped, encrypted and written in one pass). The side-by-side
// comparison with LibreOffice is bench/convert/run.sh.
// Usage: convert_bench FILE.xls OUT.xlsx [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "legacy/convert.h"
#include "locking/save.h"
#include "platform/memory.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Pass {
  double convert = 0, save = 0;
  double total() const { return convert + save; }
};

Pass once(const std::string& src, const std::string& out) {
  Pass pass;
  auto start = Clock::now();
  auto converted = zarvane::legacy::convertXlsToXlsx(src).workbook;
  if (!converted) {
    std::fprintf(stderr, "convert: %s\n", converted.error().message().c_str());
    std::exit(1);
  }
  pass.convert = since(start);
  start = Clock::now();
  if (auto saved = zarvane::locking::saveWorkbook(*converted, out, "Kite847"); !saved) {
    std::fprintf(stderr, "save: %s\n", saved.error().message().c_str());
    std::exit(1);
  }
  converted->close();
  pass.save = since(start);
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  zarvane::platform::keepFreedHeapMemory();  // as the program does
  zarvane::platform::prepareHeapForWork();
  if (argc < 3) {
    std::fputs("usage: convert_bench FILE.xls OUT.xlsx [REPEATS]\n", stderr);
    return 2;
  }
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::vector<Pass> passes;
  passes.reserve(static_cast<std::size_t>(repeats));
  for (int i = 0; i < repeats; ++i) passes.push_back(once(argv[1], argv[2]));
  std::sort(passes.begin(), passes.end(), [](const Pass& a, const Pass& b) { return a.total() < b.total(); });
  const Pass& median = passes[passes.size() / 2];
  std::printf("zarvane, median of %d: %.3f s (convert %.3f s; package, encrypt and write %.3f s)\n", repeats,
              median.total(), median.convert, median.save);
  return 0;
}
