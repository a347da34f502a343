#include "cfb/sector_layout.h"

namespace zarvane::cfb {
namespace {

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

std::uint64_t difatSectorsFor(std::uint64_t fatSectors) {
  return fatSectors > format::kHeaderDifatEntries
             ? ceilDiv(fatSectors - format::kHeaderDifatEntries, kEntriesPerDifatSector)
             : 0;
}

}  // namespace

SectorLayout SectorLayout::forStreams(std::span<const std::uint64_t> lengths, std::uint64_t storages) {
  SectorLayout layout;
  for (const std::uint64_t length : lengths) {
    if (storedInMiniStream(length)) {
      layout.miniSectors += ceilDiv(length, format::kMiniSectorSize);
    } else {
      layout.streamSectors += ceilDiv(length, kSectorSize);
    }
  }
  const std::uint64_t entries = lengths.size() + storages + 1;
  layout.directorySectors = ceilDiv(entries * format::kDirectoryEntrySize, kSectorSize);
  layout.miniFatSectors = ceilDiv(layout.miniSectors, kEntriesPerFatSector);
  layout.miniStreamSectors = ceilDiv(layout.miniSectors * format::kMiniSectorSize, kSectorSize);

  // The FAT covers itself and the DIFAT, so growing it may need one sector more.
  const std::uint64_t others =
      layout.miniStreamSectors + layout.streamSectors + layout.directorySectors + layout.miniFatSectors;
  std::uint64_t fat = ceilDiv(others, kEntriesPerFatSector);
  std::uint64_t difat = difatSectorsFor(fat);
  while (ceilDiv(others + fat + difat, kEntriesPerFatSector) > fat) {
    ++fat;
    difat = difatSectorsFor(fat);
  }
  layout.fatSectors = fat;
  layout.difatSectors = difat;
  layout.totalSectors = 1 + difat + fat + others;
  return layout;
}

}  // namespace zarvane::cfb
