#include "cfb/compound_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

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
    storeU32(sector + 4 * j,
             fatIndex < layout.fatSectors ? sectorNumber(layout.firstFatSector() + fatIndex) : kFreeSector);
  }
  storeU32(sector + 4 * kEntriesPerDifatSector, k + 1 < layout.difatSectors ? sectorNumber(k + 1) : kEndOfChain);
}

constexpr std::uint8_t kRed = 0;
constexpr std::size_t kNoShape = static_cast<std::size_t>(-1);

// One directory entry as it is built: entry 0 is the root.
struct Node {
  std::u16string name;
  std::uint8_t type = kTypeStream;
  std::size_t shape = kNoShape;  // a stream's index among the shapes
  std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  std::uint8_t colour = kBlack;
  std::vector<std::uint32_t> members;  // a storage's entries, while they are gathered
};

Node streamNode(std::string_view name, std::size_t shape) {
  Node node;
  node.name = entryName(name);
  node.shape = shape;
  return node;
}

Node storageNode(std::u16string name) {
  Node node;
  node.name = std::move(name);
  node.type = kTypeStorage;
  return node;
}

// Links sorted[lo, hi) as a balanced tree, the lower middle at its top, and
// returns that; each entry's depth goes to depths.
std::uint32_t linkBalanced(std::vector<Node>& nodes, const std::vector<std::uint32_t>& sorted, std::size_t lo,
                           std::size_t hi, int depth, std::vector<std::pair<std::uint32_t, int>>& depths) {
  if (lo >= hi) return kNoStream;
  const std::size_t middle = lo + (hi - lo - 1) / 2;
  const std::uint32_t top = sorted[middle];
  depths.emplace_back(top, depth);
  nodes[top].left = linkBalanced(nodes, sorted, lo, middle, depth + 1, depths);
  nodes[top].right = linkBalanced(nodes, sorted, middle + 1, hi, depth + 1, depths);
  return top;
}

// A storage's entries as a red-black tree: every path from the top to a
// missing entry passes the same number of black ones, since the balanced tree
// leaves entries missing only on its last two levels, and a red entry has a
// black parent.
void linkMembers(std::vector<Node>& nodes, std::uint32_t storage, DirectoryLayout layout) {
  std::vector<std::uint32_t> sorted = std::move(nodes[storage].members);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return precedes(nodes[a].name, nodes[b].name); });
  if (sorted.empty()) return;
  if (layout == DirectoryLayout::kChain) {
    for (std::size_t k = 0; k + 1 < sorted.size(); ++k) nodes[sorted[k]].right = sorted[k + 1];
    nodes[storage].child = sorted.front();
    return;
  }
  std::vector<std::pair<std::uint32_t, int>> depths;
  nodes[storage].child = linkBalanced(nodes, sorted, 0, sorted.size(), 0, depths);
  int deepest = 0;
  for (const auto& [entry, depth] : depths) deepest = std::max(deepest, depth);
  for (const auto& [entry, depth] : depths) nodes[entry].colour = depth == deepest && deepest > 0 ? kRed : kBlack;
}

// The directory's entries in order, linked.
std::vector<Node> buildDirectory(std::span<const StreamShape> streams, DirectoryLayout layout) {
  std::vector<Node> nodes(1);
  nodes[0].name = u"Root Entry";
  nodes[0].type = kTypeRoot;
  const auto add = [&](std::uint32_t storage, Node node) {
    const auto at = static_cast<std::uint32_t>(nodes.size());
    nodes.push_back(std::move(node));
    nodes[storage].members.push_back(at);
    return at;
  };
  if (layout == DirectoryLayout::kChain) {
    // Entries in name order, so that the chain runs through them in turn.
    std::vector<Node> flat;
    for (std::size_t i = 0; i < streams.size(); ++i) flat.push_back(streamNode(streams[i].name, i));
    std::stable_sort(flat.begin(), flat.end(), [](const Node& a, const Node& b) { return precedes(a.name, b.name); });
    for (Node& node : flat) add(0, std::move(node));
  } else {
    for (std::size_t i = 0; i < streams.size(); ++i) {
      std::uint32_t storage = 0;
      std::string_view path = streams[i].name;
      for (std::size_t slash; (slash = path.find('/')) != std::string_view::npos; path.remove_prefix(slash + 1)) {
        const std::u16string name = entryName(path.substr(0, slash));
        const auto& members = nodes[storage].members;
        const auto found = std::find_if(members.begin(), members.end(), [&](std::uint32_t k) {
          return nodes[k].type == kTypeStorage && !precedes(nodes[k].name, name) && !precedes(name, nodes[k].name);
        });
        storage = found != members.end() ? *found : add(storage, storageNode(name));
      }
      add(storage, streamNode(path, i));
    }
    nodes[0].colour = kRed;
  }
  for (std::uint32_t k = 0; k < nodes.size(); ++k) {
    if (nodes[k].type != kTypeStream) linkMembers(nodes, k, layout);
  }
  return nodes;
}

void writeEntry(std::uint8_t* at, const Node& entry, std::uint32_t start, std::uint64_t size) {
  for (std::size_t i = 0; i < entry.name.size(); ++i) storeU16(at + 2 * i, entry.name[i]);
  storeU16(at + kEntryNameLengthOffset, static_cast<std::uint16_t>(2 * (entry.name.size() + 1)));
  at[kEntryTypeOffset] = entry.type;
  at[kEntryTypeOffset + 1] = entry.colour;
  storeU32(at + kEntryLeftOffset, entry.left);
  storeU32(at + kEntryRightOffset, entry.right);
  storeU32(at + kEntryChildOffset, entry.child);
  storeU32(at + kEntryStartSectorOffset, start);
  storeU64(at + kEntrySizeOffset, size);
}

void writeUnusedEntry(std::uint8_t* at) {
  storeU32(at + kEntryLeftOffset, kNoStream);
  storeU32(at + kEntryRightOffset, kNoStream);
  storeU32(at + kEntryChildOffset, kNoStream);
}

}  // namespace

CompoundPlan planCompoundFile(std::span<const StreamShape> streams, DirectoryLayout directoryLayout) {
  const std::size_t count = streams.size();
  const std::vector<Node> nodes = buildDirectory(streams, directoryLayout);
  std::vector<std::uint64_t> lengths(count);
  for (std::size_t i = 0; i < count; ++i) {
    assert(streams[i].size <= kMaxStreamSize);
    lengths[i] = streams[i].size;
  }
  const SectorLayout layout = SectorLayout::forStreams(lengths, nodes.size() - 1 - count);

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
  // Streams are placed in directory order. An empty one, and a storage, start at 0.
  std::vector<std::uint32_t> starts(count, 0);
  for (const Node& node : nodes) {
    const std::size_t i = node.shape;
    if (i == kNoShape || storedInMiniStream(lengths[i]) || lengths[i] == 0) continue;
    const std::uint64_t first = fat.chain((lengths[i] + kSectorSize - 1) / kSectorSize);
    starts[i] = sectorNumber(first);
    plan.places[i] = {sectorOffset(first), lengths[i], {}};
    plan.regular.push_back(i);
  }
  const std::uint64_t miniStreamStart = fat.chain(layout.miniStreamSectors);

  AllocationTable miniFat(at(sectorOffset(layout.firstMiniFatSector())), layout.miniFatSectors * kEntriesPerFatSector);
  for (const Node& node : nodes) {
    const std::size_t i = node.shape;
    if (i == kNoShape || !storedInMiniStream(lengths[i])) continue;
    const std::uint64_t first = miniFat.chain((lengths[i] + kMiniSectorSize - 1) / kMiniSectorSize);
    starts[i] = sectorNumber(first);
    const std::uint64_t offset = sectorOffset(miniStreamStart) + first * kMiniSectorSize;
    plan.places[i] = {offset, lengths[i], {at(offset), static_cast<std::size_t>(lengths[i])}};
  }

  std::uint8_t* const directory = at(sectorOffset(layout.firstDirectorySector()));
  writeEntry(directory, nodes[0], layout.miniSectors > 0 ? sectorNumber(miniStreamStart) : kEndOfChain,
             layout.miniSectors * kMiniSectorSize);
  for (std::size_t k = 1; k < nodes.size(); ++k) {
    const std::size_t i = nodes[k].shape;
    writeEntry(directory + k * kDirectoryEntrySize, nodes[k], i == kNoShape ? 0 : starts[i],
               i == kNoShape ? 0 : lengths[i]);
  }
  const std::uint64_t entrySlots = layout.directorySectors * (kSectorSize / kDirectoryEntrySize);
  for (std::uint64_t k = nodes.size(); k < entrySlots; ++k) writeUnusedEntry(directory + k * kDirectoryEntrySize);
  return plan;
}

LaidOutFile layOutCompoundFile(std::span<const StreamShape> streams, DirectoryLayout layout) {
  CompoundPlan plan = planCompoundFile(streams, layout);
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

Bytes writeCompoundFile(const std::vector<CompoundStream>& streams, DirectoryLayout layout) {
  std::vector<StreamShape> shapes;
  shapes.reserve(streams.size());
  for (const CompoundStream& stream : streams) shapes.push_back({stream.name, stream.data.size()});
  LaidOutFile laidOut = layOutCompoundFile(shapes, layout);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (!streams[i].data.empty()) {
      std::memcpy(laidOut.streams[i].data(), streams[i].data.data(), streams[i].data.size());
    }
  }
  return std::move(laidOut.bytes);
}

}  // namespace zarvane::cfb
