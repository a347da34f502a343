#include "cfb/compound_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cfb/compound_writer.h"

namespace zarvane::cfb {
namespace {

constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD;

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return out;
}

// A hand-laid file: sector 0 the FAT, sector 1 the directory (root, one stream
// "Workbook", junk in the unused entries), sectors 2.. the stream's data.
struct Layout {
  unsigned shift = 9;
  Bytes stream = pattern(5000, 1);
  std::vector<std::uint32_t> fat;  // filled by defaultFat() unless set
  std::uint32_t dirSector = 1;
  std::uint32_t fatSectorsDeclared = 1;
  std::vector<std::uint32_t> extraDifat;

  std::size_t sectorSize() const { return std::size_t{1} << shift; }
  std::size_t dataSectors() const { return (stream.size() + sectorSize() - 1) / sectorSize(); }
  void defaultFat() {
    fat = {kFatSect, kEnd};
    for (std::size_t i = 0; i < dataSectors(); ++i) {
      fat.push_back(i + 1 < dataSectors() ? static_cast<std::uint32_t>(3 + i) : kEnd);
    }
  }

  Bytes build() {
    if (fat.empty()) defaultFat();
    const std::size_t size = sectorSize();
    Bytes file(size * (3 + dataSectors()), 0);  // header sector, FAT, directory, data
    const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(signature, signature + 8, file.begin());
    storeU16(&file[24], 0x3E);
    storeU16(&file[26], shift == 12 ? 4 : 3);
    storeU16(&file[28], 0xFFFE);
    storeU16(&file[30], static_cast<std::uint16_t>(shift));
    storeU16(&file[32], 6);
    storeU32(&file[44], fatSectorsDeclared);
    storeU32(&file[48], dirSector);
    storeU32(&file[56], 4096);
    storeU32(&file[60], kEnd);
    storeU32(&file[68], kEnd);
    for (int i = 0; i < 109; ++i) storeU32(&file[76 + 4 * i], kFree);
    storeU32(&file[76], 0);
    for (std::size_t i = 0; i < extraDifat.size(); ++i) storeU32(&file[80 + 4 * i], extraDifat[i]);
    std::uint8_t* fatSector = &file[size];
    for (std::size_t i = 0; i < size / 4; ++i) storeU32(fatSector + 4 * i, i < fat.size() ? fat[i] : kFree);
    std::uint8_t* dir = &file[2 * size];
    const auto entry = [&](int index, std::u16string_view name, std::uint8_t type, std::uint32_t child,
                           std::uint32_t start, std::uint64_t length) {
      std::uint8_t* e = dir + std::ptrdiff_t{128} * index;
      for (std::size_t i = 0; i < name.size(); ++i) storeU16(e + 2 * i, name[i]);
      storeU16(e + 64, static_cast<std::uint16_t>(2 * (name.size() + 1)));
      e[66] = type;
      storeU32(e + 68, kFree);
      storeU32(e + 72, kFree);
      storeU32(e + 76, child);
      storeU32(e + 116, start);
      storeU64(e + 120, length);
    };
    entry(0, u"Root Entry", 5, 1, kEnd, 0);
    entry(1, u"Workbook", 2, kFree, 2, stream.size());
    // Unused entries full of junk that points everywhere.
    for (std::size_t i = std::size_t{2} * 128; i < size; ++i) dir[i] = static_cast<std::uint8_t>(i * 13);
    for (std::size_t i = 2; i < size / 128; ++i) dir[128 * i + 66] = 0;
    std::copy(stream.begin(), stream.end(), file.begin() + static_cast<std::ptrdiff_t>(3 * size));
    return file;
  }
};

Bytes read(const Bytes& file, const char* name = "Workbook") {
  auto compound = CompoundFile::open(file);
  EXPECT_TRUE(compound) << compound.error().message();
  if (!compound) return {};
  return compound->readRootStream(name).value_or(Bytes{0xEE});
}

TEST(CompoundReaderTest, ReadsVersion3AndVersion4Files) {
  for (const unsigned shift : {9u, 12u}) {
    Layout layout;
    layout.shift = shift;
    layout.stream = pattern(shift == 9 ? 5000 : 9000, 3);
    const Bytes file = layout.build();
    EXPECT_EQ(read(file), layout.stream) << shift;
    EXPECT_EQ(CompoundFile::open(file)->rootStreamNames(), std::vector<std::string>{"Workbook"});
  }
}

TEST(CompoundReaderTest, BrokenChainsEndTheStreamThere) {
  const struct {
    const char* what;
    std::size_t at;  // FAT entry changed
    std::uint32_t value;
    std::size_t sectorsRead;  // of the stream's 10
  } cases[] = {
      {"loop back into the chain", 6, 3, 5}, {"loop onto itself", 2, 2, 1}, {"sector past the table", 4, 5000, 3},
      {"sector past the file", 4, 13, 3},    {"free sector", 5, kFree, 4},
  };
  for (const auto& c : cases) {
    Layout layout;
    layout.defaultFat();
    layout.fat[c.at] = c.value;
    const Bytes got = read(layout.build());
    const Bytes want(layout.stream.begin(), layout.stream.begin() + static_cast<std::ptrdiff_t>(c.sectorsRead * 512));
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(CompoundReaderTest, ToleratesFatAndFileOfDifferentLengths) {
  Layout shortFile;
  Bytes file = shortFile.build();
  file.resize(file.size() - 700);  // the last sector and a part of the one before
  const Bytes got = read(file);
  EXPECT_EQ(got, Bytes(shortFile.stream.begin(), shortFile.stream.begin() + std::ptrdiff_t{8} * 512 + 324));

  Layout longTable;  // a FAT that says it has more sectors, one of them past the end
  longTable.fatSectorsDeclared = 3;
  longTable.extraDifat = {40, 0x7FFFFFFF};
  EXPECT_EQ(read(longTable.build()), longTable.stream);

  Layout noFat;
  noFat.fatSectorsDeclared = 0;
  Bytes noFatFile = noFat.build();
  EXPECT_EQ(read(noFatFile), Bytes(noFat.stream.begin(), noFat.stream.begin() + 512));

  Layout difatLoop;  // a DIFAT chain that points at itself
  Bytes loopFile = difatLoop.build();
  storeU32(&loopFile[68], 2);
  storeU32(&loopFile[72], 1);
  storeU32(&loopFile[44], 200);
  EXPECT_EQ(read(loopFile), difatLoop.stream);
}

TEST(CompoundReaderTest, HeaderAndDirectoryFailures) {
  Layout layout;
  const Bytes good = layout.build();
  const auto openError = [](const Bytes& file) {
    auto compound = CompoundFile::open(file);
    return compound ? std::string() : compound.error().message();
  };
  Bytes badSignature = good;
  badSignature[7] = 0xE0;
  Bytes badOrder = good;
  badOrder[28] = 0xFF;
  badOrder[29] = 0xFE;
  Bytes noDirectory = good;
  storeU32(&noDirectory[48], kEnd);
  Bytes directoryPastEnd = good;
  storeU32(&directoryPastEnd[48], 1000);
  Bytes cutDirectory = good;
  cutDirectory.resize(2 * 512 + 300);  // inside the third directory entry
  Bytes cutFirstEntry = good;
  cutFirstEntry.resize(2 * 512 + 100);
  EXPECT_EQ(openError(good), "");
  EXPECT_EQ(openError(Bytes()), "not an excel file");
  EXPECT_EQ(openError(Bytes(good.begin(), good.begin() + 511)), "not an excel file");
  EXPECT_EQ(openError(badSignature), "not an excel file");
  EXPECT_EQ(openError(badOrder), "not an excel file");
  EXPECT_EQ(openError(noDirectory), "EOF");
  EXPECT_EQ(openError(directoryPastEnd), "EOF");
  EXPECT_EQ(openError(cutDirectory), "unexpected EOF");
  EXPECT_EQ(openError(cutFirstEntry), "unexpected EOF");
}

TEST(CompoundReaderTest, ReadsWhatTheWriterWrites) {
  // Mini-stream and regular streams side by side, sizes around the cutoff.
  std::vector<CompoundStream> streams;
  const std::size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 70000};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    streams.push_back({"s" + std::to_string(i), pattern(sizes[i], static_cast<std::uint8_t>(i))});
  }
  const Bytes file = writeCompoundFile(streams);
  auto compound = CompoundFile::open(file);
  ASSERT_TRUE(compound) << compound.error().message();
  EXPECT_EQ(compound->rootStreamNames().size(), streams.size());
  for (const CompoundStream& s : streams) {
    const auto got = compound->readRootStream(s.name);
    ASSERT_TRUE(got) << s.name;
    EXPECT_EQ(*got, s.data) << s.name;
    EXPECT_EQ(compound->rootStreamSize(s.name), s.data.size()) << s.name;
  }
  EXPECT_FALSE(compound->readRootStream("missing"));
  EXPECT_FALSE(compound->rootStreamSize("missing"));
}

// Some writers end the file where the last stream ends, inside its last
// sector, without padding it: the bytes that are there are the stream's, in
// the mini stream as in regular sectors.
TEST(CompoundReaderTest, AFileEndingInsideItsLastSectorGivesTheBytesThere) {
  for (const std::size_t size : {std::size_t{1000}, std::size_t{6000}}) {
    const Bytes stream = pattern(size, 9);
    const Bytes whole = writeCompoundFile({{"Workbook", stream}});
    const auto at = std::search(whole.begin(), whole.end(), stream.begin(), stream.end());
    ASSERT_NE(at, whole.end());
    // At the stream's end; inside its last (mini) sector; on a mini sector's border.
    for (const std::size_t cut : {size, size - 30, size / 64 * 64 - 64}) {
      SCOPED_TRACE(std::to_string(size) + " bytes cut to " + std::to_string(cut));
      const Bytes file(whole.begin(), at + static_cast<std::ptrdiff_t>(cut));
      const Bytes want(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_EQ(read(file), want);
      auto compound = CompoundFile::open(file);
      ASSERT_TRUE(compound);
      const auto taken = std::move(*compound).takeRootStream("Workbook");
      ASSERT_TRUE(taken);
      EXPECT_EQ(Bytes(taken->bytes().begin(), taken->bytes().end()), want);
    }
  }
}

TEST(CompoundReaderTest, TakesAStreamOutWhateverItsLayout) {
  Layout forward;
  Layout backward;  // the same sectors chained from the last to the first
  backward.defaultFat();
  const std::size_t sectors = backward.dataSectors();
  for (std::size_t i = 0; i < sectors; ++i) backward.fat[2 + i] = i == 0 ? kEnd : static_cast<std::uint32_t>(2 + i - 1);
  Bytes backwardFile = backward.build();
  storeU32(&backwardFile[2 * 512 + 128 + 116], static_cast<std::uint32_t>(2 + sectors - 1));
  Bytes reversed;
  for (std::size_t i = sectors; i-- > 0;) {
    const auto begin = backwardFile.begin() + static_cast<std::ptrdiff_t>((3 + i) * 512);
    reversed.insert(reversed.end(), begin, begin + 512);
  }
  reversed.resize(backward.stream.size());
  Layout gapped;  // forward, but passing over sector 4
  gapped.defaultFat();
  gapped.fat[3] = 5;
  Bytes passedOver(gapped.stream.begin(), gapped.stream.begin() + std::ptrdiff_t{2} * 512);
  passedOver.insert(passedOver.end(), gapped.stream.begin() + std::ptrdiff_t{3} * 512, gapped.stream.end());
  passedOver.resize(std::size_t{9} * 512);  // the chain ends first, with the last sector's padding
  Layout cut;
  Bytes cutFile = cut.build();
  cutFile.resize(cutFile.size() - 700);
  const struct {
    const char* what;
    Bytes file;
    Bytes want;
  } cases[] = {
      {"forward", forward.build(), forward.stream},
      {"forward with a gap", gapped.build(), passedOver},
      {"backward", backwardFile, reversed},
      {"cut", cutFile, Bytes(cut.stream.begin(), cut.stream.begin() + std::ptrdiff_t{8} * 512 + 324)},
  };
  for (const auto& c : cases) {
    auto compound = CompoundFile::open(c.file);
    ASSERT_TRUE(compound) << c.what;
    EXPECT_EQ(compound->readRootStream("Workbook"), c.want) << c.what;
    const auto taken = std::move(*compound).takeRootStream("Workbook");
    ASSERT_TRUE(taken) << c.what;
    EXPECT_EQ(Bytes(taken->bytes().begin(), taken->bytes().end()), c.want) << c.what;
    EXPECT_TRUE(compound->rootStreamNames().empty()) << c.what;
  }
  auto compound = CompoundFile::open(forward.build());
  EXPECT_FALSE(std::move(*compound).takeRootStream("Book"));
}

TEST(CompoundReaderTest, CyclicDirectoryTreeEnds) {
  Layout layout;
  Bytes file = layout.build();
  std::uint8_t* stream = &file[2 * 512 + 128];
  storeU32(stream + 68, 1);  // left child: itself
  storeU32(stream + 72, 0);  // right child: the root
  EXPECT_EQ(read(file), layout.stream);
}

}  // namespace
}  // namespace zarvane::cfb
