#include "zip/archive_writer.h"

#include <cstring>
#include <limits>

#include "zip/archive_format.h"

namespace zarvane::zip {
namespace {

using namespace format;
constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint16_t kUtf8Flag = 1 << 11;

bool isAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

struct Layout {
  std::uint64_t offset = 0;  // of the local header
  bool localZip64 = false;
  std::size_t centralExtra = 0;  // bytes of ZIP64 fields in the central header
};

// Appends little-endian fields to a buffer.
class Fields {
 public:
  explicit Fields(Bytes& out) : out_(out) {}
  void u16(std::uint16_t v) { put(v, 2); }
  void u32(std::uint32_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  void text(const std::string& s) { out_.insert(out_.end(), s.begin(), s.end()); }

 private:
  void put(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  Bytes& out_;
};

std::uint32_t clamp32(std::uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v); }

struct ArchiveLayout {
  std::vector<Layout> entries;
  std::uint64_t centralStart = 0;
  std::uint64_t centralSize = 0;
  bool zip64End = false;
  std::uint64_t size = 0;
};

Result<ArchiveLayout> layOut(const std::vector<ArchiveEntry>& entries) {
  ArchiveLayout layout;
  layout.entries.resize(entries.size());
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
    if (entry.name.size() > kMax16) return fail("zip: part name too long: " + entry.name.substr(0, 64));
    layout.entries[i].offset = offset;
    layout.entries[i].localZip64 = entry.size >= kMax32 || entry.compressedSize >= kMax32;
    offset += kLocalHeaderSize + entry.name.size() + (layout.entries[i].localZip64 ? 20 : 0) + entry.compressedSize;
  }
  layout.centralStart = offset;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t fields = 0;
    if (entries[i].size >= kMax32) fields += 8;
    if (entries[i].compressedSize >= kMax32) fields += 8;
    if (layout.entries[i].offset >= kMax32) fields += 8;
    layout.entries[i].centralExtra = fields == 0 ? 0 : 4 + fields;
    offset += kCentralHeaderSize + entries[i].name.size() + layout.entries[i].centralExtra;
  }
  layout.centralSize = offset - layout.centralStart;
  layout.zip64End = entries.size() >= kMax16 || layout.centralStart >= kMax32 || layout.centralSize >= kMax32;
  if (layout.zip64End) offset += 4 + kEnd64Size + kEnd64LocatorSize;
  layout.size = offset + 4 + kEndSize;
  return layout;
}

Bytes localHeader(const ArchiveEntry& entry, bool zip64) {
  Bytes header;
  Fields out(header);
  out.u32(kLocalHeaderSignature);
  out.u16(zip64 ? 45 : 20);
  out.u16(isAscii(entry.name) ? 0 : kUtf8Flag);
  out.u16(kDeflate);
  out.u16(0);  // time 00:00
  out.u16(kDosDate1980);
  out.u32(entry.crc);
  out.u32(zip64 ? kMax32 : static_cast<std::uint32_t>(entry.compressedSize));
  out.u32(zip64 ? kMax32 : static_cast<std::uint32_t>(entry.size));
  out.u16(static_cast<std::uint16_t>(entry.name.size()));
  out.u16(zip64 ? 20 : 0);
  out.text(entry.name);
  if (zip64) {
    out.u16(kZip64ExtraId);
    out.u16(16);
    out.u64(entry.size);
    out.u64(entry.compressedSize);
  }
  return header;
}

Bytes centralDirectory(const std::vector<ArchiveEntry>& entries, const ArchiveLayout& layout) {
  Bytes directory;
  directory.reserve(static_cast<std::size_t>(layout.size - layout.centralStart));
  Fields out(directory);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
    const Layout& place = layout.entries[i];
    const bool zip64 = place.centralExtra > 0;
    out.u32(kCentralHeaderSignature);
    out.u16(zip64 ? 45 : 20);  // made by: MS-DOS attributes
    out.u16(zip64 ? 45 : 20);
    out.u16(isAscii(entry.name) ? 0 : kUtf8Flag);
    out.u16(kDeflate);
    out.u16(0);
    out.u16(kDosDate1980);
    out.u32(entry.crc);
    out.u32(clamp32(entry.compressedSize));
    out.u32(clamp32(entry.size));
    out.u16(static_cast<std::uint16_t>(entry.name.size()));
    out.u16(static_cast<std::uint16_t>(place.centralExtra));
    out.u16(0);  // comment
    out.u16(0);  // disk
    out.u16(0);  // internal attributes
    out.u32(0);  // external attributes
    out.u32(clamp32(place.offset));
    out.text(entry.name);
    if (zip64) {
      out.u16(kZip64ExtraId);
      out.u16(static_cast<std::uint16_t>(place.centralExtra - 4));
      if (entry.size >= kMax32) out.u64(entry.size);
      if (entry.compressedSize >= kMax32) out.u64(entry.compressedSize);
      if (place.offset >= kMax32) out.u64(place.offset);
    }
  }
  if (layout.zip64End) {
    const std::uint64_t end64Offset = layout.centralStart + layout.centralSize;
    out.u32(kEnd64Signature);
    out.u64(44);
    out.u16(45);
    out.u16(45);
    out.u32(0);
    out.u32(0);
    out.u64(entries.size());
    out.u64(entries.size());
    out.u64(layout.centralSize);
    out.u64(layout.centralStart);
    out.u32(kEnd64LocatorSignature);
    out.u32(0);
    out.u64(end64Offset);
    out.u32(1);
  }
  out.u32(kEndSignature);
  out.u16(0);
  out.u16(0);
  out.u16(entries.size() >= kMax16 ? kMax16 : static_cast<std::uint16_t>(entries.size()));
  out.u16(entries.size() >= kMax16 ? kMax16 : static_cast<std::uint16_t>(entries.size()));
  out.u32(clamp32(layout.centralSize));
  out.u32(clamp32(layout.centralStart));
  out.u16(0);
  return directory;
}

}  // namespace

Result<std::uint64_t> archiveSize(const std::vector<ArchiveEntry>& entries) {
  auto layout = layOut(entries);
  if (!layout) return fail(layout.error());
  return layout->size;
}

Status writeArchive(const std::vector<ArchiveEntry>& entries, const DataWriter& writeData, const ByteSink& sink) {
  auto layout = layOut(entries);
  if (!layout) return fail(layout.error());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (auto sent = sink(localHeader(entries[i], layout->entries[i].localZip64)); !sent) return sent;
    std::uint64_t written = 0;
    const ByteSink counting = [&](ByteView piece) {
      written += piece.size();
      return sink(piece);
    };
    if (auto data = writeData(i, counting); !data) return data;
    if (written != entries[i].compressedSize) return fail("zip: entry data of the wrong size: " + entries[i].name);
  }
  return sink(centralDirectory(entries, *layout));
}

}  // namespace zarvane::zip
