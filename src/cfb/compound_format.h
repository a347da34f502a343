// The fixed layout of a compound file (MS-CFB): header fields, special sector
// numbers and directory-entry fields. Offsets are in bytes from the start of the
// header or of one 128-byte directory entry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarvane::cfb::format {

inline constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Header (512 bytes; a version-4 file pads it to its 4096-byte first sector).
inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::size_t kMajorVersionOffset = 26;
inline constexpr std::size_t kByteOrderOffset = 28;  // bytes FE FF
inline constexpr std::size_t kSectorShiftOffset = 30;
inline constexpr std::size_t kFatSectorCountOffset = 44;
inline constexpr std::size_t kFirstDirectorySectorOffset = 48;
inline constexpr std::size_t kMiniStreamCutoffOffset = 56;
inline constexpr std::size_t kFirstMiniFatSectorOffset = 60;
inline constexpr std::size_t kMiniFatSectorCountOffset = 64;
inline constexpr std::size_t kFirstDifatSectorOffset = 68;
inline constexpr std::size_t kDifatSectorCountOffset = 72;
inline constexpr std::size_t kHeaderDifatOffset = 76;
inline constexpr std::size_t kHeaderDifatEntries = 109;

inline constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
inline constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

inline constexpr std::size_t kMiniSectorSize = 64;
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;

// Directory entry (128 bytes).
inline constexpr std::size_t kDirectoryEntrySize = 128;
inline constexpr std::size_t kEntryNameLengthOffset = 64;  // bytes, NUL included
inline constexpr std::size_t kEntryTypeOffset = 66;
inline constexpr std::size_t kEntryLeftOffset = 68;
inline constexpr std::size_t kEntryRightOffset = 72;
inline constexpr std::size_t kEntryChildOffset = 76;
inline constexpr std::size_t kEntryStartSectorOffset = 116;
inline constexpr std::size_t kEntrySizeOffset = 120;

inline constexpr std::uint8_t kTypeStorage = 1;
inline constexpr std::uint8_t kTypeStream = 2;
inline constexpr std::uint8_t kTypeRoot = 5;

}  // namespace zarvane::cfb::format
