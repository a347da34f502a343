#include "cfb/compound_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/utf.h"
#include "cfb/compound_format.h"

namespace zarvane::cfb {

namespace f = format;

namespace {

struct DirectoryEntry {
  std::string name;  // UTF-8
  std::uint8_t type = 0;
  std::uint32_t left = f::kNoStream;
  std::uint32_t right = f::kNoStream;
  std::uint32_t child = f::kNoStream;
  std::uint32_t startSector = f::kEndOfChain;
  std::uint64_t size = 0;
};

}  // namespace

// Invariant: every sector number taken from the file is checked against
// sectorCount before it is used, and every chain walk marks visited sectors, so
// no walk leaves the file or runs longer than the file has sectors.
struct CompoundFile::Impl {
  ByteView file;
  Bytes owned;  // the file's bytes; `file` views them
  std::size_t sectorSize = 512;
  std::size_t headerSize = 512;
  std::uint32_t sectorCount = 0;  // sectors present in the file, a partial last one included
  bool version4 = false;
  std::vector<std::uint32_t> fat;
  std::vector<std::uint32_t> miniFat;
  std::vector<DirectoryEntry> directory;
  std::vector<std::uint32_t> rootStreams;   // directory indexes, in tree order
  mutable std::optional<Bytes> miniStream;  // read on first need, then kept

  // The bytes of sector `s` that the file holds (a short span for a cut last sector).
  ByteView sector(std::uint32_t s) const {
    const std::size_t start = headerSize + static_cast<std::size_t>(s) * sectorSize;
    if (s >= sectorCount || start >= file.size()) return {};
    return file.subspan(start, std::min(sectorSize, file.size() - start));
  }

  // Follows a FAT chain until it ends, leaves the table or the file, or loops;
  // stops once `limit` bytes are gathered.
  Bytes readChain(std::uint32_t start, std::uint64_t limit, Bytes out = {}) const {
    std::vector<bool> seen(sectorCount, false);
    std::uint32_t s = start;
    while (out.size() < limit && s < sectorCount && !seen[s]) {
      seen[s] = true;
      const ByteView data = sector(s);
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), limit - out.size()));
      out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
      if (data.size() < sectorSize) break;  // the file ends inside this sector
      s = s < fat.size() ? fat[s] : f::kEndOfChain;
    }
    return out;
  }

  // The same in the mini stream; a mini sector cut short by the end of the
  // file ends the chain with the bytes it holds.
  Bytes readMiniChain(const Bytes& miniStream, std::uint32_t start, std::uint64_t limit) const {
    Bytes out;
    const std::size_t miniCount = (miniStream.size() + f::kMiniSectorSize - 1) / f::kMiniSectorSize;
    std::vector<bool> seen(miniCount, false);
    std::uint32_t s = start;
    while (out.size() < limit && s < miniCount && !seen[s]) {
      seen[s] = true;
      const std::size_t at = static_cast<std::size_t>(s) * f::kMiniSectorSize;
      const std::size_t held = std::min(f::kMiniSectorSize, miniStream.size() - at);
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(held, limit - out.size()));
      out.insert(out.end(), miniStream.begin() + static_cast<std::ptrdiff_t>(at),
                 miniStream.begin() + static_cast<std::ptrdiff_t>(at + take));
      if (held < f::kMiniSectorSize) break;
      s = s < miniFat.size() ? miniFat[s] : f::kEndOfChain;
    }
    return out;
  }

  void appendTableSector(std::vector<std::uint32_t>& table, std::uint32_t s) const {
    const ByteView data = sector(s);
    const std::size_t entries = sectorSize / 4;
    for (std::size_t i = 0; i < entries; ++i) {
      table.push_back(4 * i + 4 <= data.size() ? loadU32(data.data() + 4 * i) : f::kFreeSector);
    }
  }

  // The FAT sectors as the header and the DIFAT chain list them. Entries beyond
  // what the file can hold are not needed: a FAT never has to describe sectors
  // that are not in the file.
  void readFat() {
    const std::uint8_t* header = file.data();
    const std::size_t perSector = sectorSize / 4;
    const std::size_t needed = (static_cast<std::size_t>(sectorCount) + perSector - 1) / perSector;
    const std::uint32_t declared = loadU32(header + f::kFatSectorCountOffset);
    const std::size_t wanted = std::min<std::size_t>(declared, needed);
    std::vector<std::uint32_t> fatSectors;
    const auto take = [&](std::uint32_t s) {
      if (fatSectors.size() < wanted) fatSectors.push_back(s);
    };
    for (std::size_t i = 0; i < f::kHeaderDifatEntries; ++i) {
      take(loadU32(header + f::kHeaderDifatOffset + 4 * i));
    }
    std::vector<bool> seen(sectorCount, false);
    std::uint32_t d = loadU32(header + f::kFirstDifatSectorOffset);
    while (fatSectors.size() < wanted && d < sectorCount && !seen[d]) {
      seen[d] = true;
      const ByteView data = sector(d);
      if (data.size() < sectorSize) break;
      for (std::size_t i = 0; i + 1 < perSector; ++i) take(loadU32(data.data() + 4 * i));
      d = loadU32(data.data() + 4 * (perSector - 1));
    }
    fat.reserve(fatSectors.size() * perSector);
    for (const std::uint32_t s : fatSectors) appendTableSector(fat, s);  // an invalid sector reads as free
  }

  void readMiniFat() {
    const std::uint8_t* header = file.data();
    const std::uint32_t first = loadU32(header + f::kFirstMiniFatSectorOffset);
    const Bytes bytes = readChain(first, file.size());
    miniFat.reserve(bytes.size() / 4);
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) miniFat.push_back(loadU32(bytes.data() + i));
  }

  Status readDirectory() {
    const Bytes bytes = readChain(loadU32(file.data() + f::kFirstDirectorySectorOffset), file.size());
    if (bytes.empty()) return fail("EOF");
    if (bytes.size() % f::kDirectoryEntrySize != 0) return fail("unexpected EOF");
    directory.reserve(bytes.size() / f::kDirectoryEntrySize);
    for (std::size_t at = 0; at < bytes.size(); at += f::kDirectoryEntrySize) {
      const std::uint8_t* e = bytes.data() + at;
      DirectoryEntry entry;
      entry.type = e[f::kEntryTypeOffset];
      entry.left = loadU32(e + f::kEntryLeftOffset);
      entry.right = loadU32(e + f::kEntryRightOffset);
      entry.child = loadU32(e + f::kEntryChildOffset);
      entry.startSector = loadU32(e + f::kEntryStartSectorOffset);
      entry.size = loadU64(e + f::kEntrySizeOffset);
      if (!version4) entry.size &= 0xFFFFFFFFu;  // version 3 leaves the high half undefined
      if (entry.type == f::kTypeStream || entry.type == f::kTypeStorage || entry.type == f::kTypeRoot) {
        // The length counts bytes with the closing NUL; a bad one is clamped.
        const std::size_t units = std::min<std::size_t>(loadU16(e + f::kEntryNameLengthOffset) / 2, 32);
        std::u16string name;
        for (std::size_t i = 0; i < units; ++i) {
          const char16_t c = static_cast<char16_t>(loadU16(e + 2 * i));
          if (c == 0) break;
          name.push_back(c);
        }
        entry.name = utf16ToUtf8(name);
      }
      directory.push_back(std::move(entry));
    }
    return {};
  }

  // The streams of the root storage: an in-order walk of the red-black tree
  // below the root's child, each entry visited at most once.
  void listRootStreams() {
    if (directory.empty()) return;
    std::vector<bool> seen(directory.size(), false);
    seen[0] = true;
    std::vector<std::uint32_t> stack;
    std::uint32_t node = directory[0].child;
    while (true) {
      while (node < directory.size() && !seen[node]) {
        seen[node] = true;
        stack.push_back(node);
        node = directory[node].left;
      }
      if (stack.empty()) break;
      const std::uint32_t at = stack.back();
      stack.pop_back();
      if (directory[at].type == f::kTypeStream) rootStreams.push_back(at);
      node = directory[at].right;
    }
  }

  // The stream's size as its entry gives it, at most the file's.
  std::uint64_t sizeOf(const DirectoryEntry& entry) const { return std::min<std::uint64_t>(entry.size, file.size()); }

  const DirectoryEntry* findRootStream(std::string_view name) const {
    for (const std::uint32_t at : rootStreams) {
      if (directory[at].name == name) return &directory[at];
    }
    return nullptr;
  }

  Bytes readStream(const DirectoryEntry& entry) const {
    const std::uint64_t size = sizeOf(entry);
    if (size < f::kMiniStreamCutoff) {
      if (!miniStream) {
        const DirectoryEntry& root = directory[0];
        miniStream = readChain(root.startSector, std::min<std::uint64_t>(root.size, file.size()));
      }
      return readMiniChain(*miniStream, entry.startSector, size);
    }
    Bytes out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{sectorCount} * sectorSize)));
    return readChain(entry.startSector, size, std::move(out));
  }
};

CompoundFile::CompoundFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompoundFile::CompoundFile(CompoundFile&&) noexcept = default;
CompoundFile& CompoundFile::operator=(CompoundFile&&) noexcept = default;
CompoundFile::~CompoundFile() = default;

bool hasCompoundFileSignature(ByteView file) {
  return file.size() >= sizeof f::kSignature && std::memcmp(file.data(), f::kSignature, sizeof f::kSignature) == 0;
}

Result<CompoundFile> CompoundFile::open(ByteView file) { return open(Bytes(file.begin(), file.end())); }

Result<CompoundFile> CompoundFile::open(Bytes file) {
  if (file.size() < f::kHeaderSize || !hasCompoundFileSignature(file) || file[f::kByteOrderOffset] != 0xFE ||
      file[f::kByteOrderOffset + 1] != 0xFF) {
    return fail("not an excel file");
  }
  auto impl = std::make_unique<Impl>();
  impl->owned = std::move(file);
  impl->file = impl->owned;
  const std::uint16_t major = loadU16(impl->file.data() + f::kMajorVersionOffset);
  const std::uint16_t shift = loadU16(impl->file.data() + f::kSectorShiftOffset);
  // The sector shift decides; the version only breaks a tie for a bad shift.
  impl->version4 = shift == 12 || (shift != 9 && major == 4);
  impl->sectorSize = impl->version4 ? 4096 : 512;
  impl->headerSize = impl->sectorSize;
  if (impl->file.size() > impl->headerSize) {
    const std::size_t body = impl->file.size() - impl->headerSize;
    const std::size_t count = (body + impl->sectorSize - 1) / impl->sectorSize;
    impl->sectorCount = static_cast<std::uint32_t>(std::min<std::size_t>(count, f::kMaxRegularSector + std::size_t{1}));
  }
  impl->readFat();
  if (auto status = impl->readDirectory(); !status) return fail(status.error());
  impl->readMiniFat();
  impl->listRootStreams();
  return CompoundFile(std::move(impl));
}

std::vector<std::string> CompoundFile::rootStreamNames() const {
  std::vector<std::string> names;
  for (const std::uint32_t at : impl_->rootStreams) names.push_back(impl_->directory[at].name);
  return names;
}

std::optional<TakenStream> CompoundFile::takeRootStream(std::string_view name) && {
  const DirectoryEntry* found = impl_->findRootStream(name);
  if (found == nullptr) return std::nullopt;
  const DirectoryEntry& entry = *found;
  const std::uint64_t size = impl_->sizeOf(entry);
  const auto copyOut = [&] {
    TakenStream taken;
    taken.buffer = impl_->readStream(entry);
    taken.size = taken.buffer.size();
    impl_ = std::make_unique<Impl>();
    return taken;
  };
  if (size < f::kMiniStreamCutoff) return copyOut();
  // The chain as readChain would follow it; each sector must lie past the one
  // before, so that moving them down in order never overwrites one still unread.
  std::vector<std::uint32_t> chain;
  std::vector<bool> seen(impl_->sectorCount, false);
  std::uint64_t gathered = 0;
  bool consecutive = true;
  for (std::uint32_t s = entry.startSector; gathered < size && s < impl_->sectorCount && !seen[s];
       s = s < impl_->fat.size() ? impl_->fat[s] : f::kEndOfChain) {
    if (!chain.empty() && s <= chain.back()) return copyOut();
    consecutive = consecutive && (chain.empty() || s == chain.back() + 1);
    seen[s] = true;
    chain.push_back(s);
    gathered += impl_->sectorSize;
  }
  TakenStream taken;
  taken.buffer = std::move(impl_->owned);
  Bytes& out = taken.buffer;
  const std::size_t sectorSize = impl_->sectorSize;
  const std::size_t headerSize = impl_->headerSize;
  impl_ = std::make_unique<Impl>();
  if (chain.empty()) return taken;
  if (consecutive) {
    // The sectors already lie in order: the stream is where the first one starts.
    taken.offset = std::min(headerSize + static_cast<std::size_t>(chain.front()) * sectorSize, out.size());
    taken.size = static_cast<std::size_t>(
        std::min<std::uint64_t>({size, std::uint64_t{chain.size()} * sectorSize, out.size() - taken.offset}));
    return taken;
  }
  std::size_t used = 0;
  for (const std::uint32_t s : chain) {
    const std::size_t from = headerSize + static_cast<std::size_t>(s) * sectorSize;
    assert(from >= used);  // the chain runs forward: nothing unread is overwritten
    if (from >= out.size()) break;
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>({sectorSize, out.size() - from, size - used}));
    std::memmove(out.data() + used, out.data() + from, take);
    used += take;
    if (take < sectorSize) break;
  }
  taken.size = used;
  return taken;
}

std::optional<Bytes> CompoundFile::readRootStream(std::string_view name) const {
  const DirectoryEntry* entry = impl_->findRootStream(name);
  if (entry == nullptr) return std::nullopt;
  return impl_->readStream(*entry);
}

std::optional<std::uint64_t> CompoundFile::rootStreamSize(std::string_view name) const {
  const DirectoryEntry* entry = impl_->findRootStream(name);
  if (entry == nullptr) return std::nullopt;
  return impl_->sizeOf(*entry);
}

}  // namespace zarvane::cfb
