// Reading speed of the legacy reader: open a workbook and produce every text the
// conversion asks for (columns 0 to colMac of every row), side by side with
// xlrd reading every cell of the same file in the same run.
// Usage: legacy_bench FILE.xls [REPEATS] [--no-baseline]   (bench/legacy/run.sh)
//
// legacy_bench numbers [ROUNDS]: the number texts of that file (its whole
// numbers and its numbers with a fraction), written by writeNumberText and by
// std::to_chars in fixed notation, alternating in one process; medians. All
// of them in the file's order, then the whole ones and the others apart.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "legacy/cell_text.h"
#include "legacy/legacy_workbook.h"
#include "platform/memory.h"

namespace {

using Clock = std::chrono::steady_clock;

// The numbers of the 65,536 x 20 bench file (scripts/make-legacy-fixtures.py
// --bench): columns 0, 5, 10, 15 whole; 1, 6, 11, 16 eighths plus 0.001; 4, 9,
// 14, 19 negative halves (whole or not). Its other columns are texts and dates.
void benchNumbers(std::vector<double>& all, std::vector<double>& whole, std::vector<double>& fraction) {
  for (int r = 0; r < 65536; ++r) {
    for (int c = 0; c < 20; ++c) {
      double value;
      switch (c % 5) {
        case 0: value = r * 20 + c; break;
        case 1: value = (r * 7 + c) / 8.0 + 0.001; break;
        case 4: value = -(r * 3 + c) * 1.5; break;
        default: continue;
      }
      all.push_back(value);
      (value == static_cast<double>(static_cast<long long>(value)) ? whole : fraction).push_back(value);
    }
  }
}

// Nanoseconds a number over `values`; `sink` keeps the work from being dropped.
template <typename Write>
double nanosPerNumber(const std::vector<double>& values, Write write, std::size_t& sink) {
  char out[zarvane::legacy::kMaxCellTextLength];
  const auto start = Clock::now();
  for (const double value : values) sink += write(value, out) + static_cast<unsigned char>(out[0]);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(values.size());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int compareNumbers(int rounds) {
  std::vector<double> all;
  std::vector<double> whole;
  std::vector<double> fraction;
  benchNumbers(all, whole, fraction);
  const auto ours = [](double value, char* out) { return zarvane::legacy::writeNumberText(value, out); };
  const auto fixed = [](double value, char* out) {
    return static_cast<std::size_t>(
        std::to_chars(out, out + zarvane::legacy::kMaxCellTextLength, value, std::chars_format::fixed).ptr - out);
  };
  std::size_t sink = 0;
  for (const auto& [name, values] :
       {std::pair{"all", &all}, std::pair{"whole", &whole}, std::pair{"fraction", &fraction}}) {
    std::vector<double> a;
    std::vector<double> b;
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
      a.push_back(nanosPerNumber(*values, ours, sink));
      b.push_back(nanosPerNumber(*values, fixed, sink));
      ratios.push_back(a.back() / b.back());
    }
    std::printf("%-8s %7zu numbers: writeNumberText %.1f ns, to_chars fixed %.1f ns; ratio %.3f (median of %d pairs)\n",
                name, values->size(), median(a), median(b), median(ratios), rounds);
  }
  return sink == 0 ? 1 : 0;
}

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
    std::fputs("usage: legacy_bench FILE.xls [REPEATS] [--no-baseline] | legacy_bench numbers [ROUNDS]\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  if (path == "numbers") return compareNumbers(argc > 2 ? std::max(1, std::atoi(argv[2])) : 21);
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
  std::printf("ours: %.4f s (median of %d), %.0f rows/s; first read %.4f s\n", ours, repeats,
              static_cast<double>(pass.rows) / ours, first);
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
                static_cast<double>(pass.rows) / xlrdRead);
    std::printf("ratio, read against read: %.1fx xlrd (median), %.1fx (first read)\n", xlrdRead / ours,
                xlrdRead / first);
  } else {
    std::printf("xlrd: not available (status %d)\n", status);
  }
  return 0;
}
