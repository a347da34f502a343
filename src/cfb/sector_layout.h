// Where everything goes in a compound file we write (MS-CFB version 3), worked
// out from the stream lengths alone, before a byte is written. Regions follow
// the header in this order, each in consecutive sectors: DIFAT, FAT, mini FAT,
// directory, the regular-sector streams, the mini stream.
#pragma once

#include <cstdint>
#include <span>

#include "cfb/compound_format.h"

namespace zarvane::cfb {

// We write version 3: 512-byte sectors, so 128 allocation entries a sector.
inline constexpr std::uint64_t kSectorSize = 512;
inline constexpr std::uint64_t kEntriesPerFatSector = kSectorSize / 4;
inline constexpr std::uint64_t kEntriesPerDifatSector = kEntriesPerFatSector - 1;  // the last links on

// A stream of 1 to 4095 bytes lives in the mini stream; an empty one nowhere.
inline bool storedInMiniStream(std::uint64_t length) { return length > 0 && length < format::kMiniStreamCutoff; }

struct SectorLayout {
  std::uint64_t streamSectors = 0;     // regular sectors of the streams of 4096 bytes or more
  std::uint64_t miniSectors = 0;       // 64-byte sectors of the streams in the mini stream
  std::uint64_t directorySectors = 0;  // four entries each, the root and the storages included
  std::uint64_t miniFatSectors = 0;
  std::uint64_t miniStreamSectors = 0;  // regular sectors holding the mini stream
  std::uint64_t fatSectors = 0;         // enough for every sector after the header, their own included
  std::uint64_t difatSectors = 0;       // FAT sector numbers beyond the header's 109
  std::uint64_t totalSectors = 0;       // the header included

  // lengths: every stream beneath the root, in any order; storages: how many
  // storages hold them, the root not counted.
  static SectorLayout forStreams(std::span<const std::uint64_t> lengths, std::uint64_t storages = 0);

  // Sector numbers count from the first sector after the header.
  std::uint64_t firstFatSector() const { return difatSectors; }
  std::uint64_t firstMiniFatSector() const { return firstFatSector() + fatSectors; }
  std::uint64_t firstDirectorySector() const { return firstMiniFatSector() + miniFatSectors; }
  std::uint64_t firstStreamSector() const { return firstDirectorySector() + directorySectors; }
  std::uint64_t firstMiniStreamSector() const { return firstStreamSector() + streamSectors; }

  std::uint64_t fileSize() const { return totalSectors * kSectorSize; }
};

// File offset of a sector.
inline std::uint64_t sectorOffset(std::uint64_t sector) { return (sector + 1) * kSectorSize; }

}  // namespace zarvane::cfb
