// Outputs at the compound file's edges, under either encryption: packages whose
// EncryptedPackage stream (8 bytes and the package padded to 16) just fits the
// mini stream (4,080 bytes: a stream of 4,088) and just does not (4,096, itself
// at the cutoff: a stream of 4,104, as for every package from 4,081 bytes; POI
// garbles the last block of an Agile package of one segment that ends inside a
// block, its own files' as ours), the next package (4,097: two segments); and
// the largest package whose file needs no DIFAT sector (109 FAT sectors) and
// the next. Each
// is saved as the program saves (and so read back before it counts as written);
// on Linux msoffcrypto-tool and Apache POI decrypt it and olefile counts its
// DIFAT sectors (outputs_check.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "crypt/encrypted_file_writer.h"
#include "locking/lock_fixture.h"
#include "locking/outputs_check.h"
#include "locking/save.h"
#include "workbook/open.h"
#include "workbook/package.h"
#include "zip/archive_writer.h"
#include "zip/crc32.h"

namespace zarvane::locking {
namespace {

// Deflate data of stored blocks: the bytes as they are, 5 bytes a block more.
Bytes storedDeflate(ByteView data) {
  Bytes out;
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
    const bool last = at + length == data.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(~length));
    out.push_back(static_cast<std::uint8_t>(~length >> 8));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < data.size());
  return out;
}

// A workbook of one cell and a part of `ballast` random bytes, which opening
// keeps and packaging copies as it is stored, so the package grows with it
// byte for byte (and 5 bytes every 65,535).
Bytes sourceWorkbook(std::size_t ballast) {
  const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Default Extension=\"bin\" ContentType=\"application/octet-stream\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           rels + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
                              rels.substr(0, rels.size() - 1) +
                              "\"><sheets><sheet name=\"Edge\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           rels + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>edge</t></is></c></row></sheetData></worksheet>"},
  };
  std::vector<Bytes> data;
  std::vector<zip::ArchiveEntry> entries;
  const auto add = [&](const std::string& name, ByteView bytes) {
    data.push_back(storedDeflate(bytes));
    entries.push_back({name, zip::crc32Update(0, bytes), bytes.size(), data.back().size()});
  };
  for (const auto& [name, text] : parts)
    add(name, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  Bytes random(ballast);
  std::mt19937 generator(7);
  for (std::uint8_t& b : random) b = static_cast<std::uint8_t>(generator());
  add("xl/media/ballast.bin", random);
  Bytes file;
  const auto written = zip::writeArchive(
      entries, [&](std::size_t i, const ByteSink& sink) { return sink(data[i]); }, appendTo(file));
  EXPECT_TRUE(written) << written.error().message();
  return file;
}

std::uint64_t packageSizeOf(std::size_t ballast) {
  auto book = workbook::openWorkbookBytes(sourceWorkbook(ballast));
  EXPECT_TRUE(book) << book.error().message();
  if (!book) return 0;
  auto package = workbook::planPackage(*book);
  EXPECT_TRUE(package) << package.error().message();
  return package ? package->size() : 0;
}

// The ballast whose package has exactly `target` bytes, or none.
std::optional<std::size_t> ballastFor(std::uint64_t target) {
  const std::uint64_t empty = packageSizeOf(0);
  if (target < empty) return std::nullopt;
  std::size_t ballast = static_cast<std::size_t>(target - empty);
  for (int tries = 0; tries < 8; ++tries) {
    const std::uint64_t size = packageSizeOf(ballast);
    if (size == target) return ballast;
    ballast = static_cast<std::size_t>(static_cast<std::int64_t>(ballast) + static_cast<std::int64_t>(target) -
                                       static_cast<std::int64_t>(size));
  }
  return std::nullopt;
}

class CompoundEdgesTest : public zarvane::testing::ScratchFolder {};

TEST_F(CompoundEdgesTest, OutputsAtTheEdgesReadBackAndOpen) {
  struct Case {
    Encryption encryption;
    const char* what;
    std::uint64_t packageSize;
    bool packageInMiniStream;
    std::uint32_t difatSectors;
  };
  // The last package without a DIFAT sector: 109 FAT sectors cover 13,952
  // sectors, of which the FAT takes 109; Standard's file spends 3 more on its
  // directory, mini FAT and mini stream, Agile's 8 (3 directory sectors for its
  // 11 entries, 4 for a mini stream of 30 mini sectors). That leaves 13,840 and
  // 13,835 sectors for the stream: 8 bytes and at most 7,086,064 or 7,083,504
  // bytes of package (a multiple of 16).
  const Case cases[] = {
      {Encryption::kStandard, "largest package in the mini stream", 4080, true, 0},
      {Encryption::kStandard, "package at the cutoff, in regular sectors", 4096, false, 0},
      {Encryption::kStandard, "package above the cutoff", 4097, false, 0},
      {Encryption::kStandard, "largest package without a DIFAT sector", 7086064, false, 0},
      {Encryption::kStandard, "smallest package with a DIFAT sector", 7086065, false, 1},
      {Encryption::kAgile, "largest package in the mini stream", 4080, true, 0},
      {Encryption::kAgile, "package at the cutoff, in regular sectors", 4096, false, 0},
      {Encryption::kAgile, "package above the cutoff", 4097, false, 0},
      {Encryption::kAgile, "largest package without a DIFAT sector", 7083504, false, 0},
      {Encryption::kAgile, "smallest package with a DIFAT sector", 7083505, false, 1},
  };
  std::map<Encryption, std::vector<std::string>> outputs;
  std::map<Encryption, std::vector<std::uint32_t>> difats;
  for (const Case& c : cases) {
    const bool agile = c.encryption == Encryption::kAgile;
    SCOPED_TRACE(std::string(agile ? "Agile: " : "Standard: ") + c.what);
    const auto ballast = ballastFor(c.packageSize);
    ASSERT_TRUE(ballast) << "no workbook with a package of " << c.packageSize << " bytes";
    auto book = workbook::openWorkbookBytes(sourceWorkbook(*ballast));
    ASSERT_TRUE(book) << book.error().message();
    const std::string name = std::string(agile ? "agile-" : "standard-") + std::to_string(c.packageSize) + ".xlsx";
    const std::string output = at(name);
    // Saved, then read back: the compound walk, the key, the decryption, the package.
    const Status saved = saveWorkbook(*book, output, "Kite847", c.encryption);
    ASSERT_TRUE(saved) << saved.error().message();

    const Bytes file = read(name);
    ASSERT_EQ(file.size(), agile
                               ? crypt::EncryptedFileWriter::fileSize(1289, c.packageSize, crypt::DataSpaces::kWith)
                               : crypt::EncryptedFileWriter::fileSize(248, c.packageSize, crypt::DataSpaces::kWithout));
    EXPECT_EQ(loadU32(file.data() + 72), c.difatSectors);  // the header's count of DIFAT sectors
    // The mini stream holds the package exactly when it outgrows the other
    // small streams: 4 (Standard) or 30 (Agile) mini sectors of 64 bytes.
    const std::uint64_t miniStream = loadU64(file.data() + std::size_t{512} * (loadU32(file.data() + 48) + 1) + 120);
    EXPECT_EQ(miniStream > (agile ? 30u : 4u) * std::uint64_t{64}, c.packageInMiniStream) << miniStream;
    outputs[c.encryption].push_back(output);
    difats[c.encryption].push_back(c.difatSectors);
  }
#ifndef _WIN32
  if (platform::pathState("/usr/bin/python3") != platform::PathState::kExists) GTEST_SKIP() << "no python3";
  for (const auto& [encryption, files] : outputs) {
    const std::string name = encryption == Encryption::kAgile ? "agile" : "standard";
    std::string difat;
    for (const std::uint32_t sectors : difats[encryption])
      difat += (difat.empty() ? "" : ",") + std::to_string(sectors);
    std::string options = "--encryption " + name;
    options.append(" --difat-sectors ").append(difat);
    EXPECT_EQ(zarvane::testing::runOutputsCheck(options, files), 0) << name;
  }
#endif
}

}  // namespace
}  // namespace zarvane::locking
