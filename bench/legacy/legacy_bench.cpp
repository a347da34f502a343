// Reading speed of the legacy reader: open a workbook and produce every text the
// conversion asks for (columns 0 to colMac of every row), side by side with
// xlrd reading every cell of the same file in the same run.
// Usage: legacy_bench FILE.xls [REPEATS] [--no-baseline]   (bench/legacy/run.sh)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "legacy/legacy_workbook.h"
#include "platform/memory.h"

namespace {

struct Pass {
  double seconds = 0;
  std::size_t rows = 0;
  std::size_t texts = 0;
  std::size_t bytes = 0;
};

Pass readAll(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  Pass pass;
  auto workbook = zarvane::legacy::openLegacyWorkbook(std::string_view(path));
  if (!workbook) {
    std::fprintf(stderr, "%s\n", workbook.error().message().c_str());
    std::exit(1);
  }
  for (std::size_t s = 0; s < (*workbook)->sheetCount(); ++s) {
    const auto& sheet = (*workbook)->sheet(s);
    for (std::uint32_t r = 0; r <= sheet.highestRow(); ++r) {
      const auto* row = sheet.row(static_cast<std::uint16_t>(r));
      if (!row) continue;
      ++pass.rows;
      for (std::uint32_t c = 0; c <= row->colMac(); ++c) {
        pass.bytes += row->textAt(static_cast<std::uint16_t>(c)).size();
        ++pass.texts;
      }
    }
  }
  pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  zarvane::platform::keepFreedHeapMemory();  // as the program does
  zarvane::platform::prepareHeapForWork();
  if (argc < 2) {
    std::fputs("usage: legacy_bench FILE.xls [REPEATS] [--no-baseline]\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const bool baseline = !(argc > 3 && std::string(argv[3]) == "--no-baseline");
  // The first read meets a fresh heap, as a program reading one file does;
  // later ones reuse the memory the earlier ones freed.
  std::vector<double> times;
  Pass pass;
  for (int i = 0; i < repeats; ++i) {
    pass = readAll(path);
    times.push_back(pass.seconds);
  }
  const double first = times.front();
  std::sort(times.begin(), times.end());
  const double ours = times[times.size() / 2];

  std::printf("rows %zu, texts %zu, text bytes %zu\n", pass.rows, pass.texts, pass.bytes);
  std::printf("ours: %.3f s (median of %d), %.0f rows/s; first read %.3f s\n", ours, repeats, pass.rows / ours,
              first);
  if (!baseline) return 0;

  // The baseline: xlrd reading every cell value of the same file, timed as a
  // whole process and, by the script itself, the read alone.
  const std::string script = std::string(ZARVANE_SOURCE_DIR) + "/bench/legacy/xlrd_read_all.py";
  const std::string command = "/usr/bin/python3 " + script + " " + path;
  const auto start = std::chrono::steady_clock::now();
  FILE* const output = popen(command.c_str(), "r");
  double xlrdRead = 0;
  const bool read = output != nullptr && std::fscanf(output, "%lf", &xlrdRead) == 1;
  const int status = output != nullptr ? pclose(output) : -1;
  const double xlrd = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (status == 0 && read) {
    std::printf("xlrd: %.3f s as a process, %.3f s the read alone, %.0f rows/s\n", xlrd, xlrdRead,
                pass.rows / xlrdRead);
    std::printf("ratio, read against read: %.1fx xlrd (median), %.1fx (first read)\n", xlrdRead / ours,
                xlrdRead / first);
  } else {
    std::printf("xlrd: not available (status %d)\n", status);
  }
  return 0;
}
