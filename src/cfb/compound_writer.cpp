#include "cfb/compound_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "base/utf.h"
#include "cfb/sector_layout.h"
#include "platform/memory.h"

namespace zarvane::cfb {

using namespace format;

namespace {

constexpr std::size_t kMaxNameUnits = 31;
constexpr std::uint8_t kBlack = 1;

std::uint32_t sectorNumber(std::uint64_t n) { return static_cast<std::uint32_t>(n); }

std::u16string entryName(std::string_view name) {
  std::u16string units = utf8ToUtf16(name);
  if (units.size() > kMaxNameUnits) units.resize(kMaxNameUnits);
  return units;
}

char16_t foldCase(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

// The order in which readers search the directory: shorter names first, then
// unit by unit without regard to (ASCII) case.
bool precedes(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return foldCase(x) < foldCase(y); });
}

// An allocation table (FAT or mini FAT) over one contiguous region, handing out
// sectors in order and chaining them.
class AllocationTable {
 public:
  AllocationTable(std::uint8_t* entries, std::uint64_t capacity) : entries_(entries) {
    // Entries past the end of the file must be free: a used one would claim
    // sectors that do not exist.
    for (std::uint64_t i = 0; i < capacity; ++i) storeU32(entries_ + 4 * i, kFreeSector);
  }

  void mark(std::uint64_t count, std::uint32_t value) {
    for (std::uint64_t i = 0; i < count; ++i) set(next_++, value);
  }

  // Returns the first sector of the chain; a chain of no sectors takes nothing
  // and returns the sector after the last one handed out.
  std::uint64_t chain(std::uint64_t count) {
    const std::uint64_t first = next_;
    for (std::uint64_t i = 0; i < count; ++i, ++next_) {
      set(next_, i + 1 < count ? sectorNumber(next_ + 1) : kEndOfChain);
    }
    return first;
  }

 private:
  void set(std::uint64_t index, std::uint32_t value) { storeU32(entries_ + 4 * index, value); }
  std::uint8_t* entries_;
  std::uint64_t next_ = 0;
};

void writeHeader(std::uint8_t* header, const SectorLayout& layout) {
  std::memcpy(header, kSignature, sizeof kSignature);
  storeU16(header + 24, 0x003E);  // minor version
  storeU16(header + kMajorVersionOffset, 3);
  storeU16(header + kByteOrderOffset, 0xFFFE);
  storeU16(header + kSectorShiftOffset, 9);  // 512-byte sectors
  storeU16(header + 32, 6);                  // mini sector shift: 64 bytes
  storeU32(header + kFatSectorCountOffset, sectorNumber(layout.fatSectors));
  storeU32(header + kFirstDirectorySectorOffset, sectorNumber(layout.firstDirectorySector()));
  storeU32(header + kMiniStreamCutoffOffset, kMiniStreamCutoff);
  storeU32(header + kFirstMiniFatSectorOffset,
           layout.miniFatSectors > 0 ? sectorNumber(layout.firstMiniFatSector()) : kEndOfChain);
  storeU32(header + kMiniFatSectorCountOffset, sectorNumber(layout.miniFatSectors));
  storeU32(header + kFirstDifatSectorOffset, layout.difatSectors > 0 ? 0 : kEndOfChain);
  storeU32(header + kDifatSectorCountOffset, sectorNumber(layout.difatSectors));
  for (std::uint64_t i = 0; i < kHeaderDifatEntries; ++i) {
    storeU32(header + kHeaderDifatOffset + 4 * i,
             i < layout.fatSectors ? sectorNumber(layout.firstFatSector() + i) : kFreeSector);
  }
}

// DIFAT sector k lists FAT sectors 109 + 127k onwards and links to sector k + 1.
void writeDifat(std::uint8_t* sector, std::uint64_t k, const SectorLayout& layout) {
  for (std::uint64_t j = 0; j < kEntriesPerDifatSector; ++j) {
    const std::uint64_t fatIndex = kHeaderDifatEntries + kEntriesPerDifatSector * k + j;
    storeU32(sector + 4 * j, fatIndex < layout.fatSectors ? sectorNumber(layout.firstFatSector() + fatIndex) : kFreeSector);
  }
  storeU32(sector + 4 * kEntriesPerDifatSector, k + 1 < layout.difatSectors ? sectorNumber(k + 1) : kEndOfChain);
}

struct DirectoryEntry {
  std::u16string name;
  std::uint8_t type;
  std::uint32_t rightSibling;
  std::uint32_t child;
  std::uint32_t start;
  std::uint64_t size;
};

void writeEntry(std::uint8_t* at, const DirectoryEntry& entry) {
  for (std::size_t i = 0; i < entry.name.size(); ++i) storeU16(at + 2 * i, entry.name[i]);
  storeU16(at + kEntryNameLengthOffset, static_cast<std::uint16_t>(2 * (entry.name.size() + 1)));
  at[kEntryTypeOffset] = entry.type;
  at[kEntryTypeOffset + 1] = kBlack;  // colour
  storeU32(at + kEntryLeftOffset, kNoStream);
  storeU32(at + kEntryRightOffset, entry.rightSibling);
  storeU32(at + kEntryChildOffset, entry.child);
  storeU32(at + kEntryStartSectorOffset, entry.start);
  storeU64(at + kEntrySizeOffset, entry.size);
}

void writeUnusedEntry(std::uint8_t* at) {
  storeU32(at + kEntryLeftOffset, kNoStream);
  storeU32(at + kEntryRightOffset, kNoStream);
  storeU32(at + kEntryChildOffset, kNoStream);
}

}  // namespace

CompoundPlan planCompoundFile(std::span<const StreamShape> streams) {
  const std::size_t count = streams.size();
  std::vector<std::u16string> names(count);
  for (std::size_t i = 0; i < count; ++i) names[i] = entryName(streams[i].name);
  // order[k]: the stream behind directory entry k + 1.
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return precedes(names[a], names[b]); });

  std::vector<std::uint64_t> lengths(count);
  for (std::size_t i = 0; i < count; ++i) lengths[i] = streams[i].size;
  const SectorLayout layout = SectorLayout::forStreams(lengths);

  CompoundPlan plan;
  plan.fileSize = layout.fileSize();
  plan.head.resize(sectorOffset(layout.firstStreamSector()));
  const std::uint64_t tailStart = sectorOffset(layout.firstMiniStreamSector());
  plan.tail.resize(plan.fileSize - tailStart);
  plan.places.resize(count);
  // Everything this writes lies in the head or the tail, never in a regular
  // stream's sectors.
  const auto at = [&](std::uint64_t offset) {
    return offset < plan.head.size() ? plan.head.data() + offset : plan.tail.data() + (offset - tailStart);
  };
  writeHeader(at(0), layout);
  for (std::uint64_t k = 0; k < layout.difatSectors; ++k) writeDifat(at(sectorOffset(k)), k, layout);

  AllocationTable fat(at(sectorOffset(layout.firstFatSector())), layout.fatSectors * kEntriesPerFatSector);
  fat.mark(layout.difatSectors, kDifatSector);
  fat.mark(layout.fatSectors, kFatSector);
  fat.chain(layout.miniFatSectors);
  fat.chain(layout.directorySectors);
  std::vector<std::uint32_t> starts(count, 0);  // an empty stream starts at 0
  for (const std::size_t i : order) {
    if (storedInMiniStream(lengths[i]) || lengths[i] == 0) continue;
    const std::uint64_t first = fat.chain((lengths[i] + kSectorSize - 1) / kSectorSize);
    starts[i] = sectorNumber(first);
    plan.places[i] = {sectorOffset(first), lengths[i], {}};
    plan.regular.push_back(i);
  }
  const std::uint64_t miniStreamStart = fat.chain(layout.miniStreamSectors);

  AllocationTable miniFat(at(sectorOffset(layout.firstMiniFatSector())), layout.miniFatSectors * kEntriesPerFatSector);
  for (const std::size_t i : order) {
    if (!storedInMiniStream(lengths[i])) continue;
    const std::uint64_t first = miniFat.chain((lengths[i] + kMiniSectorSize - 1) / kMiniSectorSize);
    starts[i] = sectorNumber(first);
    const std::uint64_t offset = sectorOffset(miniStreamStart) + first * kMiniSectorSize;
    plan.places[i] = {offset, lengths[i], {at(offset), static_cast<std::size_t>(lengths[i])}};
  }

  std::uint8_t* const directory = at(sectorOffset(layout.firstDirectorySector()));
  writeEntry(directory, {u"Root Entry", kTypeRoot, kNoStream, count > 0 ? 1 : kNoStream,
                         layout.miniSectors > 0 ? sectorNumber(miniStreamStart) : kEndOfChain,
                         layout.miniSectors * kMiniSectorSize});
  // The streams hang under the root as one chain of right siblings.
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = order[k];
    const std::uint32_t next = k + 1 < count ? static_cast<std::uint32_t>(k + 2) : kNoStream;
    writeEntry(directory + (k + 1) * kDirectoryEntrySize,
               {names[i], kTypeStream, next, kNoStream, starts[i], lengths[i]});
  }
  const std::uint64_t entrySlots = layout.directorySectors * (kSectorSize / kDirectoryEntrySize);
  for (std::uint64_t k = count + 1; k < entrySlots; ++k) writeUnusedEntry(directory + k * kDirectoryEntrySize);
  return plan;
}

LaidOutFile layOutCompoundFile(std::span<const StreamShape> streams) {
  CompoundPlan plan = planCompoundFile(streams);
  LaidOutFile out;
  // The file is written in full: have its pages ready before the zero fill
  // touches them one by one (the storage is still raw here, seen only by the system).
  out.bytes.reserve(plan.fileSize);
  platform::adviseFullWrite({out.bytes.data(), out.bytes.capacity()});
  out.bytes.assign(plan.head.begin(), plan.head.end());
  out.bytes.resize(plan.fileSize - plan.tail.size());
  out.bytes.insert(out.bytes.end(), plan.tail.begin(), plan.tail.end());
  for (const CompoundPlan::Place& place : plan.places) {
    out.streams.push_back({out.bytes.data() + place.offset, static_cast<std::size_t>(place.size)});
  }
  return out;
}

Bytes writeCompoundFile(const std::vector<CompoundStream>& streams) {
  std::vector<StreamShape> shapes;
  shapes.reserve(streams.size());
  for (const CompoundStream& stream : streams) shapes.push_back({stream.name, stream.data.size()});
  LaidOutFile laidOut = layOutCompoundFile(shapes);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (!streams[i].data.empty()) {
      std::memcpy(laidOut.streams[i].data(), streams[i].data.data(), streams[i].data.size());
    }
  }
  return std::move(laidOut.bytes);
}

}  // namespace zarvane::cfb
