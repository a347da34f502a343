/*
 * Parses a compound file's tables once in open, then serves streams from them. The steps of open
 * build on each other: readHeader sets the sector count and the ownership map, readFat loads the
 * table that chain follows, readDirectory supplies the entries and paths, and readMiniStream needs
 * the root entry. After that readStream looks a path up and takes one of two ways: small streams
 * are copied out of the mini stream in memory, larger ones are read from the file along their FAT
 * chain. Ownership is shared by the tables and the large streams, so an overlap between them shows
 * up when the second one claims the sector.
 */
#include "cfb/compound_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/utf.h"
#include "cfb/compound_format.h"

namespace zarvane::cfb {

namespace f = format;

namespace {

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kEntriesPerSector = kSectorSize / 4;
// The most read at once.
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;
constexpr std::size_t kPieceSectors = kPieceBytes / kSectorSize;
// Storages within storages, the root not counted; we write three.
constexpr int kMaxDepth = 8;

std::unexpected<Error> differs(const std::string& what) { return fail("compound file: " + what); }

// The header fills the first 512 bytes, so sector 0 starts at 512 and sector 3 at 2048. The
// product is taken in 64 bits, as a 32-bit one would wrap for files past 4 GB.
std::uint64_t sectorOffset(std::uint32_t sector) { return kSectorSize + std::uint64_t{sector} * kSectorSize; }

// One directory slot. left, right and child are indexes into the directory; start is a sector
// number, or a mini sector number for a stream below the cutoff.
struct Entry {
  std::string name;
  std::uint8_t type = 0;
  std::uint32_t left = f::kNoStream, right = f::kNoStream, child = f::kNoStream;
  std::uint32_t start = f::kEndOfChain;
  std::uint64_t size = 0;
};

}  // namespace

// Invariant: every sector number is checked against sectorCount before use, and
// each sector belongs to at most one chain (owner), so no walk loops or leaves
// the file.
struct CompoundCheck::Impl {
  // The view it returns is valid until the next call, so whatever must outlast that is copied.
  ReadAt readAt;
  std::uint32_t sectorCount = 0;
  // Indexed by sector: fat[s] is the sector after s in its chain, or a marker. miniFat does the
  // same for the mini sectors of miniStream.
  std::vector<std::uint32_t> fat;
  std::vector<std::uint32_t> miniFat;
  std::vector<Entry> directory;
  std::vector<std::pair<std::string, std::uint32_t>> paths;  // every entry beneath the root
  Bytes miniStream;
  std::vector<bool> owned;  // a chain or table holds the sector

  // The range test comes first because owned has just sectorCount elements. A claim is never given
  // back, so claiming a sector twice fails even for the same chain.
  Status claim(std::uint32_t sector, std::string_view what) {
    if (sector >= sectorCount) return differs(std::string(what) + " points outside the file");
    if (owned[sector]) return differs(std::string(what) + " reuses sector " + std::to_string(sector));
    owned[sector] = true;
    return {};
  }

  // The sectors of a chain from start, each claimed; exactly `sectors` of them
  // when that is given.
  Result<std::vector<std::uint32_t>> chain(std::uint32_t start, std::string_view what,
                                           std::optional<std::uint64_t> sectors = std::nullopt) {
    std::vector<std::uint32_t> out;
    // A start of kEndOfChain gives an empty list. A chain that turns back on itself reaches a
    // sector it has already claimed and fails there, which is what ends this loop on a cyclic
    // table.
    for (std::uint32_t s = start; s != f::kEndOfChain; s = fat[s]) {
      if (auto claimed = claim(s, what); !claimed) return fail(claimed.error());
      if (s >= fat.size()) return differs(std::string(what) + " leaves the allocation table");
      out.push_back(s);
    }
    if (sectors && out.size() != *sectors) return differs(std::string(what) + "'s chain has the wrong length");
    return out;
  }

  // Reads the sectors in order, consecutive ones at once, in pieces of at most
  // kPieceBytes, each passed to use.
  Status forEachPiece(const std::vector<std::uint32_t>& sectors, const ByteSink& use) {
    // Sectors 4, 5, 6, 9 become two reads: 1536 bytes at offset 2560, then 512 at 5120. A run
    // stops at kPieceSectors, 512 sectors, even if the next one follows on. The sink must be done
    // with a piece when it returns, since the next read may overwrite it.
    for (std::size_t i = 0; i < sectors.size();) {
      std::size_t run = 1;
      while (i + run < sectors.size() && run < kPieceSectors && sectors[i + run] == sectors[i] + run) ++run;
      auto read = readAt(sectorOffset(sectors[i]), run * kSectorSize);
      if (!read) return fail(read.error());
      if (auto used = use(*read); !used) return used;
      i += run;
    }
    return {};
  }

  Status readSectors(const std::vector<std::uint32_t>& sectors, Bytes& out) {
    out.reserve(sectors.size() * kSectorSize);
    return forEachPiece(sectors, appendTo(out));
  }

  // Pieces are whole sectors, so no four-byte entry is split between two calls.
  static void appendTable(std::vector<std::uint32_t>& table, ByteView bytes) {
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) table.push_back(loadU32(bytes.data() + at));
  }

  Status readHeader(std::uint64_t fileSize, std::array<std::uint8_t, kSectorSize>& header) {
    // The smallest file accepted is the header and one sector.
    if (fileSize < 2 * kSectorSize || fileSize % kSectorSize != 0) return differs("its size is not whole sectors");
    auto read = readAt(0, header.size());
    if (!read) return fail(read.error());
    std::copy(read->begin(), read->end(), header.begin());
    const std::uint8_t* h = header.data();
    // The shift of 9 stands for 1 << 9 = 512 bytes, the kSectorSize that every offset here is
    // computed with.
    const bool ok = std::memcmp(h, f::kSignature, sizeof f::kSignature) == 0 && loadU16(h + 24) == 0x003E &&
                    loadU16(h + f::kMajorVersionOffset) == 3 && loadU16(h + f::kByteOrderOffset) == 0xFFFE &&
                    loadU16(h + f::kSectorShiftOffset) == 9 && loadU16(h + 32) == 6 && loadU32(h + 40) == 0 &&
                    loadU32(h + f::kMiniStreamCutoffOffset) == f::kMiniStreamCutoff;
    if (!ok) return differs("the header is not as written");
    // The header is not a sector of its own number: a file of 2048 bytes has sectors 0 to 2.
    sectorCount = static_cast<std::uint32_t>(fileSize / kSectorSize - 1);
    owned.assign(sectorCount, false);
    return {};
  }

  // The FAT from the sectors the header and the DIFAT chain list; the DIFAT's
  // and the FAT's own sectors must be marked as such in it.
  Status readFat(const std::uint8_t* header) {
    const std::uint32_t fatCount = loadU32(header + f::kFatSectorCountOffset);
    // One FAT sector describes 128 sectors, so 1000 sectors need at least 8. This lower bound
    // makes fat reach every valid sector number; the upper one keeps a wrong count from driving
    // the lists and reads below beyond the file's size.
    if (std::uint64_t{fatCount} * kEntriesPerSector < sectorCount || fatCount > sectorCount) {
      return differs("the allocation table does not cover the file");
    }
    std::vector<std::uint32_t> fatSectors;
    for (std::size_t i = 0; i < f::kHeaderDifatEntries; ++i) {
      const std::uint32_t s = loadU32(header + f::kHeaderDifatOffset + 4 * i);
      // The first fatCount slots are taken as they are and checked when claimed below; slots left
      // over must be free.
      if (fatSectors.size() < fatCount) {
        fatSectors.push_back(s);
      } else if (s != f::kFreeSector) {
        return differs("the header lists more allocation sectors than it counts");
      }
    }
    std::vector<std::uint32_t> difatSectors;
    Bytes sector(kSectorSize);
    // Entered only when the header's slots do not suffice. Each DIFAT sector lists up to 127 FAT
    // sectors and ends with the number of the next DIFAT sector: 200 more FAT sectors take two,
    // with 127 and 73. Claiming before reading stops a cycle.
    for (std::uint32_t d = loadU32(header + f::kFirstDifatSectorOffset); fatSectors.size() < fatCount;) {
      if (auto claimed = claim(d, "the DIFAT"); !claimed) return claimed;
      difatSectors.push_back(d);
      auto read = readAt(sectorOffset(d), kSectorSize);
      if (!read) return fail(read.error());
      std::copy(read->begin(), read->end(), sector.begin());
      for (std::size_t i = 0; i + 1 < kEntriesPerSector && fatSectors.size() < fatCount; ++i) {
        fatSectors.push_back(loadU32(sector.data() + 4 * i));
      }
      d = loadU32(sector.data() + kSectorSize - 4);
    }
    if (difatSectors.size() != loadU32(header + f::kDifatSectorCountOffset)) {
      return differs("the DIFAT's length is not the one counted");
    }
    // chain cannot serve here, as the table it follows is not loaded yet. All are claimed before
    // the first is read, so no read goes outside the file.
    for (const std::uint32_t s : fatSectors) {
      if (auto claimed = claim(s, "the allocation table"); !claimed) return claimed;
    }
    fat.reserve(fatSectors.size() * kEntriesPerSector);
    // The order of fatSectors must be kept: the k-th one holds the entries of sectors 128 * k to
    // 128 * k + 127.
    if (auto read = forEachPiece(fatSectors,
                                 [&](ByteView piece) {
                                   appendTable(fat, piece);
                                   return Status();
                                 });
        !read) {
      return read;
    }
    for (const std::uint32_t s : difatSectors) {
      if (fat[s] != f::kDifatSector) return differs("a DIFAT sector is not marked in the allocation table");
    }
    for (const std::uint32_t s : fatSectors) {
      if (fat[s] != f::kFatSector) return differs("an allocation sector is not marked in the allocation table");
    }
    return {};
  }

  Status readDirectory(const std::uint8_t* header) {
    auto sectors = chain(loadU32(header + f::kFirstDirectorySectorOffset), "the directory");
    if (!sectors) return fail(sectors.error());
    Bytes bytes;
    if (auto read = readSectors(*sectors, bytes); !read) return read;
    if (bytes.empty()) return differs("no directory");
    // Unused slots, of type 0, are stored too, so that an index in directory equals the number by
    // which entries refer to each other.
    for (std::size_t at = 0; at < bytes.size(); at += f::kDirectoryEntrySize) {
      const std::uint8_t* e = bytes.data() + at;
      Entry entry;
      entry.type = e[f::kEntryTypeOffset];
      entry.left = loadU32(e + f::kEntryLeftOffset);
      entry.right = loadU32(e + f::kEntryRightOffset);
      entry.child = loadU32(e + f::kEntryChildOffset);
      entry.start = loadU32(e + f::kEntryStartSectorOffset);
      entry.size = loadU64(e + f::kEntrySizeOffset);
      const std::size_t bytesOfName = loadU16(e + f::kEntryNameLengthOffset);
      if (entry.type != 0) {
        // The length counts bytes and includes the closing zero unit: "Root Entry" has 22, of
        // which the loop below takes 10 units. The range is tested before the last unit is loaded,
        // as a length below 2 would point before the entry.
        if (bytesOfName < 2 || bytesOfName > 64 || bytesOfName % 2 != 0 || loadU16(e + bytesOfName - 2) != 0) {
          return differs("a directory entry's name is not as written");
        }
        std::u16string name;
        for (std::size_t i = 0; i + 2 < bytesOfName; i += 2) name.push_back(static_cast<char16_t>(loadU16(e + i)));
        entry.name = utf16ToUtf8(name);
      }
      directory.push_back(std::move(entry));
    }
    if (directory[0].type != f::kTypeRoot || directory[0].name != "Root Entry") return differs("no root entry");
    // Each storage's tree in order, the storages found queued; each entry
    // visited once, so the walk ends. Paths stay short: storages nest no
    // deeper than kMaxDepth.
    std::vector<bool> seen(directory.size(), false);
    // With the root marked, a link back to it counts as a broken tree.
    seen[0] = true;
    struct Storage {
      std::uint32_t at;
      std::string path;
      int depth;
    };
    std::vector<Storage> storages = {{0, "", 0}};
    for (std::size_t next = 0; next < storages.size(); ++next) {
      // Copied, not referenced: storages grows inside this loop and may move its elements.
      const std::string prefix = storages[next].path;
      // The root's own entries are at depth 1. A storage is accepted at depths 1 to 7, so entries
      // can lie at depth 8, but a storage there is refused.
      const int depth = storages[next].depth + 1;
      std::vector<std::uint32_t> stack;
      std::uint32_t node = directory[storages[next].at].child;
      for (;;) {
        // Goes down the left links, stacking each node; a node is listed once its left side is
        // done, and its right side follows. B with left A and right C is listed as A, B, C.
        for (; node != f::kNoStream; node = directory[node].left) {
          if (node >= directory.size() || seen[node]) return differs("the directory's tree is broken");
          seen[node] = true;
          stack.push_back(node);
        }
        if (stack.empty()) break;
        const std::uint32_t at = stack.back();
        stack.pop_back();
        const Entry& entry = directory[at];
        if (entry.type == f::kTypeStream) {
          paths.push_back({prefix + entry.name, at});
        } else if (entry.type == f::kTypeStorage && entry.size == 0 && depth < kMaxDepth) {
          paths.push_back({prefix + entry.name + "/", at});
          storages.push_back({at, paths.back().first, depth});
        } else {
          return differs("a storage holds something other than streams and storages, or they nest too deep");
        }
        node = entry.right;
      }
    }
    return {};
  }

  Status readMiniStream(const std::uint8_t* header) {
    const std::uint32_t miniFatCount = loadU32(header + f::kMiniFatSectorCountOffset);
    const std::uint32_t first = loadU32(header + f::kFirstMiniFatSectorOffset);
    // With a count of 0 the header's start sector is not looked at, and the empty chain matches
    // the count.
    auto miniFatSectors = chain(miniFatCount == 0 ? f::kEndOfChain : first, "the mini FAT", miniFatCount);
    if (!miniFatSectors) return fail(miniFatSectors.error());
    if (auto read = forEachPiece(*miniFatSectors,
                                 [&](ByteView piece) {
                                   appendTable(miniFat, piece);
                                   return Status();
                                 });
        !read) {
      return read;
    }
    const Entry& root = directory[0];
    // Every mini sector needs an entry in miniFat: one mini FAT sector has 128, enough for 8192
    // bytes. Testing this first also bounds root.size before it is rounded up to sectors below:
    // 640 bytes take 2.
    if (root.size % f::kMiniSectorSize != 0 || root.size > miniFat.size() * f::kMiniSectorSize) {
      return differs("the mini stream's size is not as written");
    }
    auto sectors = chain(root.size == 0 ? f::kEndOfChain : root.start, "the mini stream",
                         (root.size + kSectorSize - 1) / kSectorSize);
    if (!sectors) return fail(sectors.error());
    return readSectors(*sectors, miniStream);
  }

  // Mini sectors are not entered in owned; seen only catches a cycle within this one stream, so a
  // small stream can be read repeatedly. The bytes are gathered before sink is called, so a broken
  // chain passes nothing on.
  Status streamFromMini(const Entry& entry, const ByteSink& sink) const {
    const std::size_t count = static_cast<std::size_t>(directory[0].size / f::kMiniSectorSize);
    std::vector<bool> seen(count, false);
    Bytes out;
    std::uint32_t s = entry.start;
    while (out.size() < entry.size) {
      // count comes from the root's size, not from miniStream, which is filled up to whole
      // sectors. A stream of 100 bytes takes 64 from its first mini sector and 36 from its second.
      if (s >= count || s >= miniFat.size() || seen[s]) return differs("a stream's mini chain is broken");
      seen[s] = true;
      const std::size_t take =
          std::min<std::size_t>(f::kMiniSectorSize, static_cast<std::size_t>(entry.size) - out.size());
      const auto from = miniStream.begin() + static_cast<std::ptrdiff_t>(s * f::kMiniSectorSize);
      out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(take));
      s = miniFat[s];
    }
    if (s != f::kEndOfChain) return differs("a stream's mini chain is longer than its size");
    return sink(out);
  }
};

CompoundCheck::CompoundCheck(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because destroying a unique_ptr<Impl> needs the complete Impl. A moved-from
// object holds no Impl and may only be destroyed or assigned to.
CompoundCheck::CompoundCheck(CompoundCheck&&) noexcept = default;
CompoundCheck& CompoundCheck::operator=(CompoundCheck&&) noexcept = default;
CompoundCheck::~CompoundCheck() = default;

Result<CompoundCheck> CompoundCheck::open(std::uint64_t fileSize, ReadAt readAt) {
  auto impl = std::make_unique<Impl>();
  impl->readAt = std::move(readAt);
  std::array<std::uint8_t, kSectorSize> header;
  if (auto read = impl->readHeader(fileSize, header); !read) return fail(read.error());
  if (auto read = impl->readFat(header.data()); !read) return fail(read.error());
  if (auto read = impl->readDirectory(header.data()); !read) return fail(read.error());
  if (auto read = impl->readMiniStream(header.data()); !read) return fail(read.error());
  return CompoundCheck(std::move(impl));
}

std::vector<std::string> CompoundCheck::entryPaths() const {
  std::vector<std::string> paths;
  for (const auto& [path, at] : impl_->paths) paths.push_back(path);
  return paths;
}

// A large stream's sectors are claimed while it is read and stay claimed, so a second read of it
// on the same object fails. This changes the shared Impl although the method is const. When a
// later sector or read fails, sink has already received the pieces before it.
Status CompoundCheck::readStream(std::string_view name, const ByteSink& sink, std::size_t pieceBytes) const {
  const auto found = std::find_if(impl_->paths.begin(), impl_->paths.end(), [&](const auto& listed) {
    return listed.first == name && impl_->directory[listed.second].type == f::kTypeStream;
  });
  if (found == impl_->paths.end()) return differs("no stream " + std::string(name));
  const Entry& entry = impl_->directory[found->second];
  if (entry.size < f::kMiniStreamCutoff) return impl_->streamFromMini(entry, sink);
  // The chain is followed as it is read, in runs of consecutive sectors; the
  // last sector's tail past the stream is read too, but not passed on.
  const std::uint64_t sectors = (entry.size + kSectorSize - 1) / kSectorSize;
  // 4096 gives 8 sectors a read; a pieceBytes below 512 still gives one.
  const std::size_t perPiece = std::max<std::size_t>(1, std::min(pieceBytes, kPieceBytes) / kSectorSize);
  std::uint64_t left = entry.size;
  std::uint64_t taken = 0;
  std::uint32_t s = entry.start;
  while (taken < sectors) {
    const std::uint32_t first = s;
    std::size_t run = 0;
    do {
      // Checks s before it indexes fat. A chain that is too short fails here, since its end marker
      // is no sector of the file.
      if (auto claimed = impl_->claim(s, name); !claimed) return claimed;
      ++run;
      ++taken;
      s = impl_->fat[s];
    } while (taken < sectors && run < perPiece && s == first + run);
    auto read = impl_->readAt(sectorOffset(first), run * kSectorSize);
    if (!read) return fail(read.error());
    // A stream of 5000 bytes has 10 sectors; read 8 at a time from consecutive sectors, it passes
    // 4096 bytes, then 904 of the last 1024.
    const std::size_t pass = static_cast<std::size_t>(std::min<std::uint64_t>(read->size(), left));
    if (auto sent = sink(read->first(pass)); !sent) return sent;
    left -= pass;
  }
  // All needed sectors are taken, so anything but the end marker means the chain runs on past the
  // stream's size.
  if (s != f::kEndOfChain) return differs(std::string(name) + "'s chain has the wrong length");
  return {};
}

}  // namespace zarvane::cfb
