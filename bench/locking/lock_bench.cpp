// Locking benchmark, measured side by side with its floor in one process.
//
//   lock_bench floor <file>          inflate (zlib) + CRC of every entry, AES over the file's bytes
//   lock_bench floor-igzip <file>    the same with the igzip inflater the program uses, where built with it
//   lock_bench lock <file> <dir>     processAndLock with a password (also: plain, no password)
//   lock_bench compare <file> <dir> [runs]   both floors and lock alternately; medians and ratios
//   lock_bench small <file> <dir> <count>    processAndLock over count copies; ms per file
//   lock_bench small-agile <file> <dir> <count> [rounds]
//                                    count copies under Standard and under Agile Encryption,
//                                    keys made ahead as the program makes them, alternating;
//                                    against an Agile key made on one core, divided by the cores
//   lock_bench levels <file>         our Deflate against zlib's levels on the largest entry's XML
//   lock_bench engines [runs]        the engines' check at start-up: the first run (as a fresh program
//                                    pays it) and the median of the rest
//   lock_bench levels-converted      the same on a 65,536 x 20 sheet of text cells
//
// Peak memory is measured per process by run.sh (/usr/bin/time).
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "crypt/agile/file_key.h"
#include "crypt/primitives.h"
#include "locking/keys_ahead.h"
#include "locking/known_answers.h"
#include "locking/process_and_lock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "zip/crc32.h"
#include "zip/deflate.h"
#include "zip/inflater.h"

using namespace zarvane;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "lock_bench: %s\n", message.c_str());
  std::exit(1);
}

Bytes readOrDie(const std::string& path) {
  auto bytes = platform::readFile(path);
  if (!bytes) die(bytes.error().message());
  return std::move(*bytes);
}

// Calls fn(name, method, raw data) for every entry.
template <class Fn>
void forEachEntry(const Bytes& file, Fn fn) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(file.data(), file.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) die("not a zip");
  Bytes raw;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, i, 0, &stat);
    raw.resize(stat.comp_size);
    zip_file_t* entry = zip_fopen_index(archive, i, ZIP_FL_COMPRESSED);
    zip_fread(entry, raw.data(), raw.size());
    zip_fclose(entry);
    fn(stat, raw);
  }
  zip_discard(archive);
}

// The floor: what any locker must do at least. Read the file, inflate and
// CRC-check every entry, AES-encrypt as many bytes as the file holds. With
// igzip, the inflater and CRC the program's entry check uses.
double runFloor(const std::string& path, bool igzip = false) {
  const auto start = Clock::now();
  const Bytes file = readOrDie(path);
  std::uint64_t total = 0;
  Bytes window(std::size_t{256} * 1024);
  forEachEntry(file, [&](const zip_stat_t& stat, const Bytes& raw) {
    uLong crc = 0;
    if (stat.comp_method == ZIP_CM_STORE) {
      crc = crc32(0, raw.data(), static_cast<uInt>(raw.size()));
    } else if (igzip) {
      auto inflater = zarvane::zip::Inflater::create(zarvane::zip::Inflater::Engine::kIsal);
      if (!inflater) die("this build has no igzip inflater");
      ByteView input(raw);
      std::uint32_t sum = 0;
      for (bool ended = false; !ended;) {
        const zarvane::zip::Inflater::Step step = inflater->inflate(input, window);
        if (step.error != nullptr || (step.consumed == 0 && step.produced == 0 && !step.ended)) die("inflate failed");
        sum = zarvane::zip::crc32Update(sum, ByteView(window.data(), step.produced));
        input = input.subspan(step.consumed);
        ended = step.ended;
      }
      crc = sum;
    } else {
      z_stream stream{};
      inflateInit2(&stream, -MAX_WBITS);
      stream.next_in = const_cast<Bytef*>(raw.data());
      stream.avail_in = static_cast<uInt>(raw.size());
      int rc = Z_OK;
      while (rc == Z_OK) {
        stream.next_out = window.data();
        stream.avail_out = static_cast<uInt>(window.size());
        rc = inflate(&stream, Z_NO_FLUSH);
        crc = crc32(crc, window.data(), static_cast<uInt>(window.size() - stream.avail_out));
      }
      inflateEnd(&stream);
    }
    if (crc != stat.crc) die("crc mismatch");
    total += stat.size;
  });
  Bytes encrypted((file.size() + 15) / 16 * 16);
  std::copy(file.begin(), file.end(), encrypted.begin());
  auto aes = crypt::AesEcb::create(crypt::AesKey{});
  if (!aes) die(aes.error().message());
  if (auto done = aes->encryptBlocks(encrypted.data(), encrypted.data(), encrypted.size() / 16); !done) {
    die(done.error().message());
  }
  const double seconds = secondsSince(start);
  if (encrypted[0] == 0x42 && total == 1) std::puts("");  // keep the work observable
  return seconds;
}

double runLock(const std::string& path, const std::string& dir, const std::string& password) {
  std::error_code ec;
  std::filesystem::create_directories(platform::toPath(dir + "/in"), ec);
  std::filesystem::create_directories(platform::toPath(dir + "/out"), ec);
  const std::string src = dir + "/in/large.xlsx";
  std::filesystem::copy_file(platform::toPath(path), platform::toPath(src),
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) die("copy: " + ec.message());
  const auto start = Clock::now();
  const Status result = locking::processAndLock(src, dir + "/out", password).locked;
  const double seconds = secondsSince(start);
  if (!result) die(result.error().message());
  std::filesystem::remove(platform::toPath(src + ".processed"), ec);
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Our Deflate (pieces on both cores) against zlib compressing the same XML as
// one stream on one core, at the levels worth considering.
void compareLevels(const Bytes& xml) {
  std::printf("%.1f MB of XML\n", static_cast<double>(xml.size()) / 1e6);
  for (int round = 0; round < 2; ++round) {
    auto start = Clock::now();
    std::clock_t cpuStart = std::clock();
    auto deflated = zarvane::zip::deflateBytes(xml);
    double seconds = secondsSince(start);
    double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("ours (pieces, both cores): %.3f s wall, %.3f s CPU, %.1f MB\n", seconds, cpu,
                static_cast<double>(deflated->size) / 1e6);
    for (const int level : {1, 2, 6}) {
      Bytes out(compressBound(static_cast<uLong>(xml.size())));
      start = Clock::now();
      cpuStart = std::clock();
      z_stream stream{};
      deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      stream.next_in = const_cast<Bytef*>(xml.data());
      stream.avail_in = static_cast<uInt>(xml.size());
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, Z_FINISH);
      seconds = secondsSince(start);
      cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
      std::printf("zlib level %d (one stream): %.3f s wall, %.3f s CPU, %.1f MB\n", level, seconds, cpu,
                  static_cast<double>(stream.total_out) / 1e6);
      deflateEnd(&stream);
    }
  }
}

// What a converted legacy sheet looks like: every cell a shared-string cell.
void runConvertedLevels() {
  std::string xml = "<worksheet><sheetData>";
  for (int row = 1; row <= 65536; ++row) {
    xml += "<row r=\"" + std::to_string(row) + "\">";
    for (int column = 0; column < 20; ++column) {
      xml += "<c r=\"";
      xml += static_cast<char>('A' + column);
      xml += std::to_string(row) + "\" t=\"s\"><v>" + std::to_string((row * 20 + column) % 50000) + "</v></c>";
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  compareLevels(Bytes(xml.begin(), xml.end()));
}

void runLevels(const std::string& path) {
  const Bytes file = readOrDie(path);
  Bytes largest;
  forEachEntry(file, [&](const zip_stat_t& stat, const Bytes& raw) {
    if (stat.size <= largest.size() || stat.comp_method != ZIP_CM_DEFLATE) return;
    largest.assign(stat.size, 0);
    z_stream stream{};
    inflateInit2(&stream, -MAX_WBITS);
    stream.next_in = const_cast<Bytef*>(raw.data());
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = largest.data();
    stream.avail_out = static_cast<uInt>(largest.size());
    inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
  });
  compareLevels(largest);
}

struct PerFile {
  double seconds;  // wall time a file
  double cores;    // the process's CPU time over the wall time: the cores it was given
};

// count copies of file, fresh in dir/in, locked into dir/out under one password
// with keys made ahead (as the program does).
PerFile lockCopies(const std::string& file, const std::string& dir, int count, crypt::Encryption encryption) {
  std::error_code ec;
  std::filesystem::remove_all(platform::toPath(dir), ec);
  std::filesystem::create_directories(platform::toPath(dir + "/in"), ec);
  std::filesystem::create_directories(platform::toPath(dir + "/out"), ec);
  for (int i = 0; i < count; ++i) {
    std::filesystem::copy_file(platform::toPath(file), platform::toPath(dir + "/in/" + std::to_string(i) + ".xlsx"),
                               ec);
    if (ec) die("copy: " + ec.message());
  }
  locking::KeysAhead keys;
  const auto start = Clock::now();
  const std::clock_t cpuStart = std::clock();  // the whole process's CPU time, all threads
  for (int i = 0; i < count; ++i) {
    const Status result =
        locking::processAndLock(dir + "/in/" + std::to_string(i) + ".xlsx", dir + "/out", "Kite847", encryption, &keys)
            .locked;
    if (!result) die(result.error().message());
  }
  const double wall = secondsSince(start);
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  return {wall / count, cpu / wall};
}

// Seconds for one Agile key made on this thread, the fastest of a few.
double agileKeySeconds() {
  double fastest = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    if (auto key = crypt::makeAgileFileKey("Kite847"); !key) die(key.error().message());
    fastest = std::min(fastest, secondsSince(start));
  }
  return fastest;
}

void runSmallAgile(const std::string& file, const std::string& dir, int count, int rounds) {
  // On a shared machine the process may get fewer cores than it has threads:
  // the Agile figure is also given against the cores it was given.
  const unsigned cores = locking::KeysAhead::cores();
  std::vector<double> standard, agile, key, toFloor, toGiven, given;
  for (int i = 0; i < rounds; ++i) {
    standard.push_back(lockCopies(file, dir + "/standard", count, crypt::Encryption::kStandard).seconds);
    const PerFile agileRun = lockCopies(file, dir + "/agile", count, crypt::Encryption::kAgile);
    agile.push_back(agileRun.seconds);
    given.push_back(agileRun.cores);
    key.push_back(agileKeySeconds());
    toFloor.push_back(agile.back() / (key.back() / cores));
    toGiven.push_back(agile.back() / (key.back() / std::min<double>(cores, agileRun.cores)));
    std::printf(
        "round %d: standard %.2f ms, agile %.2f ms a file; agile key %.2f ms on one core; "
        "agile / (key / %u cores) %.3f; cores given %.2f, agile / (key / cores given) %.3f\n",
        i + 1, standard.back() * 1000, agile.back() * 1000, key.back() * 1000, cores, toFloor.back(), given.back(),
        toGiven.back());
  }
  std::printf(
      "median of %d: standard %.2f ms, agile %.2f ms a file (%.2fx); agile key %.2f ms; "
      "agile / (key / %u cores) %.3f; cores given %.2f, agile / (key / cores given) %.3f\n",
      rounds, median(standard) * 1000, median(agile) * 1000, median(agile) / median(standard), median(key) * 1000,
      cores, median(toFloor), median(given), median(toGiven));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && (args[0] == "floor" || args[0] == "floor-igzip")) {
    std::printf("%s: %.3f s\n", args[0].c_str(), runFloor(args[1], args[0] == "floor-igzip"));
  } else if (args.size() >= 3 && (args[0] == "lock" || args[0] == "plain")) {
    std::printf("%s: %.3f s\n", args[0].c_str(), runLock(args[1], args[2], args[0] == "lock" ? "Kite847" : ""));
  } else if (args.size() >= 3 && args[0] == "compare") {
    const int runs = args.size() >= 4 ? std::stoi(args[3]) : 5;
    std::vector<double> floor, floorIgzip, lock;
    for (int i = 0; i < runs; ++i) {
      floor.push_back(runFloor(args[1]));
      floorIgzip.push_back(runFloor(args[1], true));
      lock.push_back(runLock(args[1], args[2], "Kite847"));
    }
    std::printf("median of %d: floor (zlib) %.3f s, floor (igzip) %.3f s, lock %.3f s; lock / floor (igzip) %.2f\n",
                runs, median(floor), median(floorIgzip), median(lock), median(lock) / median(floorIgzip));
  } else if (args.size() >= 4 && args[0] == "small") {
    const int count = std::stoi(args[3]);
    std::error_code ec;
    std::filesystem::create_directories(platform::toPath(args[2] + "/in"), ec);
    std::filesystem::create_directories(platform::toPath(args[2] + "/out"), ec);
    for (int i = 0; i < count; ++i) {
      std::filesystem::copy_file(platform::toPath(args[1]),
                                 platform::toPath(args[2] + "/in/" + std::to_string(i) + ".xlsx"),
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      const Status result =
          locking::processAndLock(args[2] + "/in/" + std::to_string(i) + ".xlsx", args[2] + "/out", "Kite847").locked;
      if (!result) die(result.error().message());
    }
    const double seconds = secondsSince(start);
    std::printf("small: %d files in %.3f s, %.2f ms each\n", count, seconds, seconds * 1000 / count);
  } else if (args.size() >= 4 && args[0] == "small-agile") {
    runSmallAgile(args[1], args[2], std::stoi(args[3]), args.size() >= 5 ? std::stoi(args[4]) : 5);
  } else if (!args.empty() && args[0] == "engines") {
    const int runs = args.size() >= 2 ? std::stoi(args[1]) : 21;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      if (const auto wrong = locking::wrongEngine()) die("engine answered wrongly: " + std::string(*wrong));
      times.push_back(secondsSince(start));
    }
    const double first = times.front();
    times.erase(times.begin());
    std::printf("engines: first %.2f ms, median of the rest %.2f ms\n", first * 1000,
                times.empty() ? 0 : median(times) * 1000);
  } else if (!args.empty() && args[0] == "levels-converted") {
    runConvertedLevels();
  } else if (args.size() >= 2 && args[0] == "levels") {
    runLevels(args[1]);
  } else {
    std::fprintf(stderr, "usage: see the comment at the top of lock_bench.cpp\n");
    return 2;
  }
  return 0;
}
