#include "zip/archive_writer.h"

#include <cstring>
#include <limits>

#include "platform/memory.h"

namespace zarvane::zip {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kMax16 = 0xFFFF;
constexpr std::uint16_t kDeflate = 8;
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

class Cursor {
 public:
  explicit Cursor(std::uint8_t* at) : at_(at) {}
  void u16(std::uint16_t v) { storeU16(at_, v), at_ += 2; }
  void u32(std::uint32_t v) { storeU32(at_, v), at_ += 4; }
  void u64(std::uint64_t v) { storeU64(at_, v), at_ += 8; }
  void text(const std::string& s) { std::memcpy(at_, s.data(), s.size()), at_ += s.size(); }
  std::uint8_t* at() const { return at_; }
  void skip(std::uint64_t n) { at_ += n; }

 private:
  std::uint8_t* at_;
};

std::uint32_t clamp32(std::uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v); }

}  // namespace

Result<Bytes> writeArchive(const std::vector<ArchiveEntry>& entries, const DataWriter& writeData) {
  std::vector<Layout> layout(entries.size());
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
    if (entry.name.size() > kMax16) return fail("zip: part name too long: " + entry.name.substr(0, 64));
    layout[i].offset = offset;
    layout[i].localZip64 = entry.size >= kMax32 || entry.compressedSize >= kMax32;
    offset += 30 + entry.name.size() + (layout[i].localZip64 ? 20 : 0) + entry.compressedSize;
  }
  const std::uint64_t centralStart = offset;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t fields = 0;
    if (entries[i].size >= kMax32) fields += 8;
    if (entries[i].compressedSize >= kMax32) fields += 8;
    if (layout[i].offset >= kMax32) fields += 8;
    layout[i].centralExtra = fields == 0 ? 0 : 4 + fields;
    offset += 46 + entries[i].name.size() + layout[i].centralExtra;
  }
  const std::uint64_t centralSize = offset - centralStart;
  const bool zip64End = entries.size() >= kMax16 || centralStart >= kMax32 || centralSize >= kMax32;
  if (zip64End) offset += 56 + 20;
  offset += 22;
  if (offset > std::numeric_limits<std::size_t>::max() / 2) return fail("zip: package too large");

  Bytes archive;
  // Written in full: its pages are best had at once (the storage is still raw
  // here, seen only by the system).
  archive.reserve(static_cast<std::size_t>(offset));
  platform::adviseFullWrite({archive.data(), archive.capacity()});
  archive.resize(static_cast<std::size_t>(offset));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
    Cursor out(archive.data() + layout[i].offset);
    const bool zip64 = layout[i].localZip64;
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
    if (auto written = writeData(i, std::span(out.at(), static_cast<std::size_t>(entry.compressedSize))); !written) {
      return fail(written.error());
    }
  }

  Cursor out(archive.data() + centralStart);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
    const bool zip64 = layout[i].centralExtra > 0;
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
    out.u16(static_cast<std::uint16_t>(layout[i].centralExtra));
    out.u16(0);  // comment
    out.u16(0);  // disk
    out.u16(0);  // internal attributes
    out.u32(0);  // external attributes
    out.u32(clamp32(layout[i].offset));
    out.text(entry.name);
    if (zip64) {
      out.u16(kZip64ExtraId);
      out.u16(static_cast<std::uint16_t>(layout[i].centralExtra - 4));
      if (entry.size >= kMax32) out.u64(entry.size);
      if (entry.compressedSize >= kMax32) out.u64(entry.compressedSize);
      if (layout[i].offset >= kMax32) out.u64(layout[i].offset);
    }
  }
  if (zip64End) {
    const std::uint64_t end64Offset = centralStart + centralSize;
    out.u32(kEnd64Signature);
    out.u64(44);
    out.u16(45);
    out.u16(45);
    out.u32(0);
    out.u32(0);
    out.u64(entries.size());
    out.u64(entries.size());
    out.u64(centralSize);
    out.u64(centralStart);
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
  out.u32(clamp32(centralSize));
  out.u32(clamp32(centralStart));
  out.u16(0);
  return archive;
}

}  // namespace zarvane::zip
