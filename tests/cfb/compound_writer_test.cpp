/*
 * Tests the compound file writer from its sector arithmetic up to complete files. The layout tests
 * compare sector counts worked out beforehand. The writer tests build streams of
 * position-dependent bytes, write a file in memory, then check raw fields by offset, read it back
 * through probe::read, or both. Two directory layouts are covered: the default, whose entries hang
 * in a chain of right links, and kTree, which gives a storage a red-black tree. Sizes and probe
 * results are asserted before later lines index into them.
 */
#include "cfb/compound_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <numeric>
#include <set>

#include "cfb/compound_writer_probe.h"
#include "cfb/sector_layout.h"

namespace zarvane::cfb {
namespace {

// Special values of FAT, mini FAT and DIFAT entries: unused, last sector of a chain, a sector
// holding FAT, a sector holding DIFAT. Real sector numbers lie below all four.
constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;

// Bytes that differ from position to position, so that a misplaced copy shows.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  // i * 7 alone repeats after 256 bytes, so sectors 512 bytes apart would look the same. i / 251
  // adds 2 or 3 from one sector to the next, so swapped sectors show as well as shifted bytes.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

// The two streams of a protected workbook whose package has `packageSize` bytes.
std::vector<CompoundStream> protectedWorkbookStreams(std::size_t packageSize) {
  // An 8-byte length, then the package rounded up to 16-byte cipher blocks: 10000 bytes give
  // 10008, and 7086065 give 7086088.
  const std::size_t encryptedSize = 8 + (packageSize + 15) / 16 * 16;
  return {{"EncryptionInfo", pattern(248, 1)}, {"EncryptedPackage", pattern(encryptedSize, 2)}};
}

// Offsets count from the start of the file. The header takes the first 512 bytes, so sector s
// begins at 512 * (s + 1).
std::uint32_t at(const Bytes& file, std::size_t offset) { return loadU32(file.data() + offset); }

// Worked example, the 10,000-byte package: 10008 bytes fill 20 sectors, and 248 bytes fill 4 mini
// sectors of 64, which need one mini stream sector and one mini FAT sector. Root and two streams
// fit one directory sector of four entries. With the FAT sector that makes 24 sectors, and the
// header brings the total to 25. The 109-sector case fills its FAT exactly: 13840 + 3 + 109 =
// 13952 = 109 * 128, so one more stream sector forces both another FAT sector and a DIFAT sector.
TEST(SectorLayout, CountsEverySectorBeforeWriting) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> lengths;
    SectorLayout expected;  // streamSectors, miniSectors, directory, miniFat, miniStream, fat, difat, total
  };
  const Case cases[] = {
      {"10,000-byte package", {248, 10008}, {20, 4, 1, 1, 1, 1, 0, 25}},
      {"4,000-byte package, all in the mini stream", {248, 4008}, {0, 67, 1, 1, 9, 1, 0, 13}},
      {"4096 bytes go to regular sectors", {4096}, {8, 0, 1, 0, 0, 1, 0, 11}},
      {"4095 bytes go to the mini stream", {4095}, {0, 64, 1, 1, 8, 1, 0, 12}},
      {"empty stream occupies nothing", {0}, {0, 0, 1, 0, 0, 1, 0, 3}},
      {"no streams", {}, {0, 0, 1, 0, 0, 1, 0, 3}},
      {"five entries need two directory sectors", {1, 2, 3, 4}, {0, 4, 2, 1, 1, 1, 0, 6}},
      {"7,086,064-byte package: 109 FAT sectors", {248, 7086072}, {13840, 4, 1, 1, 1, 109, 0, 13953}},
      {"7,086,065-byte package: the first DIFAT sector", {248, 7086088}, {13841, 4, 1, 1, 1, 110, 1, 13956}},
  };
  // Turning the counts into vectors lets one comparison cover all eight and print them together on
  // a mismatch.
  const auto fields = [](const SectorLayout& l) {
    return std::vector<std::uint64_t>{l.streamSectors,     l.miniSectors, l.directorySectors, l.miniFatSectors,
                                      l.miniStreamSectors, l.fatSectors,  l.difatSectors,     l.totalSectors};
  };
  for (const Case& c : cases) {
    const SectorLayout got = SectorLayout::forStreams(c.lengths);
    EXPECT_EQ(fields(got), fields(c.expected)) << c.what;
  }
  // Storages take directory entries too: three streams, a storage and the root.
  const std::uint64_t three[] = {1, 2, 3};
  // Five entries need two directory sectors. Three mini sectors share one mini stream sector and
  // one mini FAT sector, so with the FAT sector and the header the total is 6.
  EXPECT_EQ(fields(SectorLayout::forStreams(three, 1)), fields({0, 3, 2, 1, 1, 1, 0, 6}));
}

TEST(SectorLayout, FatAlwaysCoversEverySectorAfterTheHeader) {
  // Every size up to three DIFAT sectors, so every point where the FAT or the
  // DIFAT grows by a sector.
  for (std::uint64_t sectors = 1; sectors < 70000; ++sectors) {
    // Up to 7 sectors (3584 bytes) the stream goes to the mini stream; from 8 sectors (4096 bytes)
    // it has regular sectors of its own.
    const std::vector<std::uint64_t> lengths = {sectors * 512};
    const SectorLayout l = SectorLayout::forStreams(lengths);
    // The header has no FAT entry, but the FAT and DIFAT sectors do. Adding a FAT sector therefore
    // also adds an entry to cover, which is why the count is checked from both sides: enough
    // entries, and not enough with one sector less.
    const std::uint64_t covered = l.totalSectors - 1;
    ASSERT_GE(l.fatSectors * 128, covered) << sectors;
    ASSERT_LT((l.fatSectors - 1) * 128, covered) << sectors;  // not one FAT sector too many
    // The header lists 109 FAT sectors. A DIFAT sector lists 127 more and keeps its last four
    // bytes for the link to the next DIFAT sector.
    ASSERT_GE(109 + l.difatSectors * 127, l.fatSectors) << sectors;
  }
}

// The expected order of sectors is FAT 0, mini FAT 1, directory 2, "EncryptedPackage" 3 to 22 and
// mini stream 23. This puts the directory at offset 1536, the package at 2048 and the mini stream
// at 12288. All literal offsets below follow from that, so a change of order means changing them
// together.
TEST(CompoundWriter, WritesTheTenThousandBytePackageExample) {
  const auto streams = protectedWorkbookStreams(10000);
  const Bytes file = writeCompoundFile(streams);
  ASSERT_EQ(file.size(), 12800u);

  const Bytes signature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));
  EXPECT_TRUE(std::all_of(file.begin() + 8, file.begin() + 24, [](std::uint8_t b) { return b == 0; }));
  // Minor and major version, byte order mark, then the two sector sizes as powers of two: 2^9 =
  // 512 and 2^6 = 64.
  EXPECT_EQ(loadU16(&file[24]), 0x003E);
  EXPECT_EQ(loadU16(&file[26]), 3);
  EXPECT_EQ(loadU16(&file[28]), 0xFFFE);
  EXPECT_EQ(loadU16(&file[30]), 9);
  EXPECT_EQ(loadU16(&file[32]), 6);
  EXPECT_EQ(at(file, 40), 0u);     // directory sectors: always 0 in version 3
  EXPECT_EQ(at(file, 44), 1u);     // FAT sectors
  EXPECT_EQ(at(file, 48), 2u);     // first directory sector
  EXPECT_EQ(at(file, 52), 0u);     // transaction signature
  EXPECT_EQ(at(file, 56), 4096u);  // mini stream cutoff
  EXPECT_EQ(at(file, 60), 1u);     // first mini FAT sector
  EXPECT_EQ(at(file, 64), 1u);     // mini FAT sectors
  EXPECT_EQ(at(file, 68), kEnd);   // first DIFAT sector
  EXPECT_EQ(at(file, 72), 0u);     // DIFAT sectors
  EXPECT_EQ(at(file, 76), 0u);     // the FAT is sector 0
  // Unused slots must hold kFree, because zero would name sector 0 as a FAT sector.
  for (int i = 1; i < 109; ++i) EXPECT_EQ(at(file, 76 + 4 * i), kFree) << i;

  // FAT (sector 0, from offset 512); entries past the file's 24 sectors are free.
  std::vector<std::uint32_t> fat(128, kFree);
  fat[0] = kFatSect;
  fat[1] = kEnd;  // mini FAT
  fat[2] = kEnd;  // directory
  // An entry holds the number of the next sector, so 3 to 22 form the 20 sectors that 10008 bytes
  // need.
  for (std::uint32_t s = 3; s < 22; ++s) fat[s] = s + 1;
  fat[22] = kEnd;  // last sector of "EncryptedPackage"
  fat[23] = kEnd;  // mini stream
  for (int i = 0; i < 128; ++i) EXPECT_EQ(at(file, 512 + 4 * i), fat[i]) << "FAT entry " << i;

  // Mini FAT (sector 1): "EncryptionInfo" over mini sectors 0 to 3.
  std::vector<std::uint32_t> miniFat(128, kFree);
  // These are mini sector numbers, counted from the start of the mini stream and independent of
  // the file's sector numbers.
  miniFat[0] = 1, miniFat[1] = 2, miniFat[2] = 3, miniFat[3] = kEnd;
  for (int i = 0; i < 128; ++i) EXPECT_EQ(at(file, 1024 + 4 * i), miniFat[i]) << "mini FAT entry " << i;

  auto probed = probe::read(file);
  ASSERT_TRUE(probed) << probed.error().message();
  const auto& e = probed->entries;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].name, "Root Entry");
  // The name length is in bytes of UTF-16 with the closing zero: "Root Entry" has 10 characters,
  // so (10 + 1) * 2 = 22. The lengths 30 and 34 below come about the same way.
  EXPECT_EQ(loadU16(&file[1536 + 64]), 22);
  EXPECT_EQ(e[0].type, 5);
  // The root entry locates the mini stream. Its size counts whole mini sectors, 4 * 64 = 256, not
  // the 248 bytes in use.
  EXPECT_EQ(e[0].start, 23u);
  EXPECT_EQ(e[0].size, 256u);
  EXPECT_EQ(e[0].child, 1u);
  EXPECT_EQ(e[0].right, kFree);
  EXPECT_EQ(e[1].name, "EncryptionInfo");
  EXPECT_EQ(loadU16(&file[1536 + 128 + 64]), 30);
  // Below the 4096-byte cutoff a start is a mini sector number, so this 0 does not mean the FAT in
  // sector 0. The start 3 of "EncryptedPackage" is a regular sector.
  EXPECT_EQ(e[1].start, 0u);
  EXPECT_EQ(e[1].size, 248u);
  // In the default layout the root points to entry 1 and the entries follow one another by right
  // links until kFree ends the chain.
  EXPECT_EQ(e[1].right, 2u);
  EXPECT_EQ(e[2].name, "EncryptedPackage");
  EXPECT_EQ(loadU16(&file[1536 + 256 + 64]), 34);
  EXPECT_EQ(e[2].start, 3u);
  EXPECT_EQ(e[2].size, 10008u);
  EXPECT_EQ(e[2].right, kFree);
  for (int k = 0; k < 4; ++k) {
    const std::size_t entry = 1536 + 128 * k;
    EXPECT_EQ(file[entry + 67], k < 3 ? 1 : 0) << k;  // black
    EXPECT_EQ(at(file, entry + 68), kFree) << k;      // no left siblings
    EXPECT_TRUE(std::all_of(file.begin() + entry + 80, file.begin() + entry + 116,
                            [](std::uint8_t b) { return b == 0; }));  // no class id, state or times
  }
  // The unused entry: zero but for its three links.
  EXPECT_TRUE(std::all_of(file.begin() + 1920, file.begin() + 1988, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(at(file, 1988), kFree);
  EXPECT_EQ(at(file, 1992), kFree);
  EXPECT_EQ(at(file, 1996), kFree);
  EXPECT_TRUE(std::all_of(file.begin() + 2000, file.begin() + 2048, [](std::uint8_t b) { return b == 0; }));

  // Stream bytes where the directory says, zero padded.
  EXPECT_TRUE(std::equal(streams[1].data.begin(), streams[1].data.end(), file.begin() + 2048));
  // 20 sectors hold 10240 bytes, so 232 bytes of padding follow the package stream.
  EXPECT_TRUE(std::all_of(file.begin() + 2048 + 10008, file.begin() + 12288, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(streams[0].data.begin(), streams[0].data.end(), file.begin() + 12288));
  // The padding covers the last 8 bytes of the fourth mini sector and the 256 bytes of the sector
  // that no mini sector uses.
  EXPECT_TRUE(std::all_of(file.begin() + 12288 + 248, file.end(), [](std::uint8_t b) { return b == 0; }));
}

// 4000 bytes give a stream of 4008, below the cutoff, so both streams share the mini stream: mini
// sectors 0 to 3 and 4 to 66.
TEST(CompoundWriter, PutsASmallPackageWhollyInTheMiniStream) {
  const auto streams = protectedWorkbookStreams(4000);
  const Bytes file = writeCompoundFile(streams);
  ASSERT_EQ(file.size(), 6656u);
  EXPECT_EQ(at(file, 60), 1u);  // first mini FAT sector
  EXPECT_EQ(at(file, 64), 1u);  // one mini FAT sector: 67 entries
  auto probed = probe::read(file);
  ASSERT_TRUE(probed) << probed.error().message();
  EXPECT_EQ(probed->entries[0].start, 3u);
  // The mini stream is 4288 bytes long here. It lies in regular sectors whatever its own size,
  // since the cutoff applies to the streams inside it.
  EXPECT_EQ(probed->entries[0].size, 67u * 64);
  EXPECT_EQ(probed->entries[1].start, 0u);
  EXPECT_EQ(probed->entries[2].start, 4u);  // not the start of the stream before it
  EXPECT_EQ(probed->miniFat[3], kEnd);
  EXPECT_EQ(probed->miniFat[4], 5u);
  EXPECT_EQ(probed->miniFat[66], kEnd);
  for (int i = 67; i < 128; ++i) EXPECT_EQ(probed->miniFat[i], kFree) << i;
  EXPECT_EQ(probed->streams.at("EncryptionInfo"), streams[0].data);
  EXPECT_EQ(probed->streams.at("EncryptedPackage"), streams[1].data);
}

TEST(CompoundWriter, AddsADifatSectorAboveOneHundredNineFatSectors) {
  {
    const Bytes file = writeCompoundFile(protectedWorkbookStreams(7086064));
    EXPECT_EQ(at(file, 44), 109u);
    EXPECT_EQ(at(file, 68), kEnd);
    EXPECT_EQ(at(file, 72), 0u);
    // Without a DIFAT sector the FAT starts at sector 0, so the last header slot, 108, names
    // sector 108.
    EXPECT_EQ(at(file, 76 + 4 * 108), 108u);
    ASSERT_TRUE(probe::read(file));
  }
  const auto streams = protectedWorkbookStreams(7086065);
  const Bytes file = writeCompoundFile(streams);
  ASSERT_EQ(file.size(), 13956u * 512);
  EXPECT_EQ(at(file, 44), 110u);
  // The DIFAT sector comes first and pushes the FAT to sectors 1 to 110. The header lists the
  // first 109 of them, and the DIFAT sector's first slot takes the last one.
  EXPECT_EQ(at(file, 68), 0u);  // the DIFAT sector is sector 0
  EXPECT_EQ(at(file, 72), 1u);
  for (std::uint32_t i = 0; i < 109; ++i) EXPECT_EQ(at(file, 76 + 4 * i), i + 1) << i;
  EXPECT_EQ(at(file, 512), 110u);  // the 110th FAT sector
  for (int j = 1; j < 127; ++j) EXPECT_EQ(at(file, 512 + 4 * j), kFree) << j;
  // The last four bytes of the DIFAT sector link to the next one; kEnd closes the chain.
  EXPECT_EQ(at(file, 1020), kEnd);
  EXPECT_EQ(at(file, 1024), kDifSect);  // FAT entry 0
  for (int s = 1; s <= 110; ++s) EXPECT_EQ(at(file, 1024 + 4 * s), kFatSect) << s;
  auto probed = probe::read(file);
  ASSERT_TRUE(probed) << probed.error().message();
  EXPECT_EQ(probed->streams.at("EncryptedPackage"), streams[1].data);
}

TEST(CompoundWriter, EveryStreamReadsBackThroughItsOwnSectors) {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;
  };
  // The sizes aim at the boundaries. Five streams of 4000 bytes take 63 mini sectors each, 315 in
  // all, which need three mini FAT sectors of 128 entries. 16000000 bytes need 247 FAT sectors,
  // 138 more than the header lists, hence two DIFAT sectors.
  const Case cases[] = {
      {"no streams", {}},
      {"an empty stream", {0}},
      {"cut-off sizes", {4095, 4096}},
      {"several small streams, one after another in the mini stream", {1, 64, 65, 128, 200, 3000}},
      {"small and large mixed", {10, 5000, 100, 70000, 0, 4095}},
      {"more than one mini FAT sector", {4000, 4000, 4000, 4000, 4000}},
      {"a chain of two DIFAT sectors", {16000000, 100}},
  };
  for (const Case& c : cases) {
    std::vector<CompoundStream> streams;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // The index makes the name unique, as the lookup by name below needs, and seeds the bytes,
      // so that exchanged streams do not compare equal.
      streams.push_back({"Stream" + std::to_string(i), pattern(c.sizes[i], static_cast<std::uint8_t>(i))});
    }
    const Bytes file = writeCompoundFile(streams);
    auto probed = probe::read(file);
    ASSERT_TRUE(probed) << c.what << ": " << probed.error().message();
    EXPECT_EQ(at(file, 64) * 128, probed->miniFat.size()) << c.what;
    ASSERT_EQ(probed->streams.size(), streams.size()) << c.what;
    for (const CompoundStream& s : streams) EXPECT_EQ(probed->streams.at(s.name), s.data) << c.what << " " << s.name;
  }
}

// Length comes first, so "bb" precedes "abc". Ignoring case puts "Ab" before "AC", where a plain
// byte comparison would put "AC" first because 'C' is less than 'b'.
TEST(CompoundWriter, OrdersEntriesByLengthThenNameIgnoringCase) {
  const std::vector<CompoundStream> streams = {{"bb", {1}}, {"a", {2}}, {"AC", {3}}, {"Ab", {4}}, {"abc", {5}}};
  auto probed = probe::read(writeCompoundFile(streams));
  ASSERT_TRUE(probed) << probed.error().message();
  std::vector<std::string> names;
  for (std::size_t k = 1; k <= streams.size(); ++k) names.push_back(probed->entries[k].name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "Ab", "AC", "bb", "abc"}));
}

TEST(CompoundWriter, LaysOutRegionsForTheCallerToFill) {
  const std::vector<StreamShape> shapes = {{"Large", 9000}, {"Small", 100}};
  LaidOutFile laidOut = layOutCompoundFile(shapes);
  // The regions come in the order of the shapes and have the exact stream lengths, without the
  // padding of their last sectors.
  ASSERT_EQ(laidOut.streams.size(), 2u);
  ASSERT_EQ(laidOut.streams[0].size(), 9000u);
  ASSERT_EQ(laidOut.streams[1].size(), 100u);
  const Bytes large = pattern(9000, 5), small = pattern(100, 6);
  std::copy(large.begin(), large.end(), laidOut.streams[0].begin());
  std::copy(small.begin(), small.end(), laidOut.streams[1].begin());
  // Filling the regions must have changed laidOut.bytes itself. Equality also shows that header,
  // FAT, directory and padding were complete before the caller wrote any stream bytes.
  EXPECT_EQ(laidOut.bytes, writeCompoundFile({{"Large", large}, {"Small", small}}));
}

// The same value as kFree, here meaning that a directory entry has no left sibling, right sibling
// or child.
constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::uint8_t kRedEntry = 0, kBlackEntry = 1;

// The streams of an Agile file, in the order the encrypted-file writer gives them.
std::vector<CompoundStream> agileFileStreams(std::size_t packageStreamSize) {
  // Slashes separate storages from the stream name. The literals are split after \x06 because a
  // hex escape takes all the hex digits that follow: the "Da" of "DataSpaces" would become part of
  // it.
  return {{"EncryptedPackage", pattern(packageStreamSize, 1)},
          {"\x06"
           "DataSpaces/Version",
           pattern(76, 2)},
          {"\x06"
           "DataSpaces/DataSpaceMap",
           pattern(112, 3)},
          {"\x06"
           "DataSpaces/DataSpaceInfo/StrongEncryptionDataSpace",
           pattern(64, 4)},
          {"\x06"
           "DataSpaces/TransformInfo/StrongEncryptionTransform/\x06"
           "Primary",
           pattern(200, 5)},
          {"EncryptionInfo", pattern(1289, 6)}};
}

TEST(CompoundWriter, TreeLayoutIsTheDirectoryOfTheSpreadsheetProgramsAgileFiles) {
  // Entry by entry as the Agile files that the spreadsheet program saved hold
  // them (read with olefile): name, type, colour, left, right, child.
  struct Expected {
    const char* name;
    std::uint8_t type, colour;
    std::uint32_t left, right, child;
  };
  // Entries are numbered as the stream paths first mention them, a storage before its contents.
  // The links follow search order instead: beneath the root the names have 11, 14 and 16
  // characters, so "EncryptionInfo" (10) is on top with the storage (2) to its left and
  // "EncryptedPackage" (1) to its right.
  const Expected expected[] = {
      {"Root Entry", 5, kRedEntry, kNone, kNone, 10},
      {"EncryptedPackage", 2, kRedEntry, kNone, kNone, kNone},
      {"\x06"
       "DataSpaces",
       1, kRedEntry, kNone, kNone, 4},
      {"Version", 2, kBlackEntry, kNone, kNone, kNone},
      {"DataSpaceMap", 2, kBlackEntry, 3, 5, kNone},
      {"DataSpaceInfo", 1, kBlackEntry, kNone, 7, 6},
      {"StrongEncryptionDataSpace", 2, kBlackEntry, kNone, kNone, kNone},
      {"TransformInfo", 1, kRedEntry, kNone, kNone, 8},
      {"StrongEncryptionTransform", 1, kBlackEntry, kNone, kNone, 9},
      {"\x06"
       "Primary",
       2, kBlackEntry, kNone, kNone, kNone},
      {"EncryptionInfo", 2, kBlackEntry, 2, 1, kNone},
  };
  // 4088 bytes put the package in the mini stream and 10008 in regular sectors; names, colours and
  // links must be the same for both.
  for (const std::size_t packageStreamSize : {std::size_t{4088}, std::size_t{10008}}) {
    SCOPED_TRACE(packageStreamSize);
    const auto streams = agileFileStreams(packageStreamSize);
    const Bytes file = writeCompoundFile(streams, DirectoryLayout::kTree);
    auto probed = probe::read(file);
    ASSERT_TRUE(probed) << probed.error().message();
    ASSERT_EQ(probed->entries.size(), 12u);  // three directory sectors
    for (std::size_t k = 0; k < std::size(expected); ++k) {
      const probe::Entry& e = probed->entries[k];
      const Expected& x = expected[k];
      EXPECT_EQ(e.name, x.name) << k;
      EXPECT_EQ(std::vector<std::uint32_t>({e.type, e.colour, e.left, e.right, e.child}),
                std::vector<std::uint32_t>({x.type, x.colour, x.left, x.right, x.child}))
          << x.name;
    }
    EXPECT_EQ(probed->entries[11].type, 0);
    // No class ids, state bits or times, the root's included.
    const std::uint64_t directory = std::uint64_t{512} * (at(file, 48) + 1);
    // Steps through all 12 entries as one run, so it relies on the three directory sectors lying
    // side by side from the one named at header offset 48.
    for (std::size_t k = 0; k < 12; ++k) {
      const auto entry = file.begin() + static_cast<std::ptrdiff_t>(directory + 128 * k);
      EXPECT_TRUE(std::all_of(entry + 80, entry + 116, [](std::uint8_t b) { return b == 0; })) << k;
    }
    for (const CompoundStream& s : streams) EXPECT_EQ(probed->streams.at(s.name), s.data) << s.name;
    EXPECT_EQ(probed->storages, (std::set<std::string>{"\x06"
                                                       "DataSpaces",
                                                       "\x06"
                                                       "DataSpaces/DataSpaceInfo",
                                                       "\x06"
                                                       "DataSpaces/TransformInfo",
                                                       "\x06"
                                                       "DataSpaces/TransformInfo/StrongEncryptionTransform"}));
    if (packageStreamSize >= 4096) {
      // The mini stream in directory order, as in those files.
      std::vector<std::uint32_t> starts;
      // Sizes 76, 112, 64, 200 and 1289 take 2, 2, 1, 4 and 21 mini sectors, so the starts add up
      // to 0, 2, 4, 5 and 9.
      for (const std::size_t k : {3, 4, 6, 9, 10}) starts.push_back(probed->entries[k].start);
      EXPECT_EQ(starts, (std::vector<std::uint32_t>{0, 2, 4, 5, 9}));
    }
  }
}

// The order readers search a storage's tree in.
bool namePrecedes(const std::string& a, const std::string& b) {
  // A shorter name comes first whatever its letters: "Name2" precedes "Name10".
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    // toupper is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast.
    const char x = static_cast<char>(std::toupper(static_cast<unsigned char>(a[i])));
    const char y = static_cast<char>(std::toupper(static_cast<unsigned char>(b[i])));
    if (x != y) return x < y;
  }
  // Equal names do not precede each other; std::is_sorted needs such a strict order.
  return false;
}

// Checks the tree below id: its names in order, no red entry under a red one,
// the same number of black entries on every path; returns that number.
int checkRedBlack(const std::vector<probe::Entry>& entries, std::uint32_t id, std::vector<std::string>& inOrder,
                  bool parentRed) {
  // An empty link counts as one black entry, so a single black entry returns 2. The recursion ends
  // here alone and needs links without cycles.
  if (id == kNone) return 1;
  const probe::Entry& e = entries[id];
  const bool red = e.colour == kRedEntry;
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and this
  // function returns a count.
  EXPECT_FALSE(red && parentRed) << e.name;
  const int left = checkRedBlack(entries, e.left, inOrder, red);
  inOrder.push_back(e.name);
  const int right = checkRedBlack(entries, e.right, inOrder, red);
  EXPECT_EQ(left, right) << e.name;
  return left + (red ? 0 : 1);
}

TEST(CompoundWriter, TreeLayoutKeepsEveryStorageABalancedRedBlackTree) {
  for (std::size_t count = 1; count <= 40; ++count) {
    SCOPED_TRACE(count);
    // As many streams beneath the root and in a storage, names of mixed lengths and cases.
    std::vector<CompoundStream> streams;
    for (std::size_t i = 0; i < count; ++i) {
      // k runs downwards, so names arrive out of search order: for count 4 they are "n3", "Name2",
      // "Name1" and "n0". The same names can recur in "Box" because the paths differ.
      const std::size_t k = count - 1 - i;
      const std::string name = (k % 3 == 0 ? "n" : "Name") + std::to_string(k);
      streams.push_back({name, pattern(i % 5 * 40, static_cast<std::uint8_t>(i))});
      streams.push_back({"Box/" + name, pattern(i % 3 * 900, static_cast<std::uint8_t>(i + 1))});
    }
    auto probed = probe::read(writeCompoundFile(streams, DirectoryLayout::kTree));
    ASSERT_TRUE(probed) << probed.error().message();
    const auto& entries = probed->entries;
    const auto box =
        std::find_if(entries.begin(), entries.end(), [](const probe::Entry& e) { return e.name == "Box"; });
    ASSERT_NE(box, entries.end());
    // The two trees are checked apart. The root's tree holds one entry more, the storage "Box"
    // itself.
    for (const std::uint32_t top : {entries[0].child, box->child}) {
      EXPECT_EQ(entries[top].colour, kBlackEntry);
      std::vector<std::string> names;
      // The count includes the empty link at the bottom, so h in the bound below is blacks - 1:
      // one black entry gives 2, and 2^1 <= 1 + 1 holds.
      const int blacks = checkRedBlack(entries, top, names, false);
      EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), namePrecedes));
      // A red-black tree of black height h holds at least 2^h - 1 entries.
      EXPECT_LE(std::size_t{1} << (blacks - 1), names.size() + 1) << blacks;
    }
    for (const CompoundStream& s : streams) EXPECT_EQ(probed->streams.at(s.name), s.data) << s.name;
  }
}

}  // namespace
}  // namespace zarvane::cfb
