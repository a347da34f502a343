// A strict reader for the compound files our writer produces, independent of the
// writer's code: it follows the DIFAT, FAT and mini FAT and the directory's
// trees as a reader would and reports the first structural fault it finds (a
// shared or missing sector, a used table entry past the end of the file, counts
// that disagree, an entry in use that no tree reaches).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::cfb::probe {

inline constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFat = 0xFFFFFFFD, kDif = 0xFFFFFFFC;

struct Entry {
  std::string name;  // ASCII names only
  std::uint8_t type = 0;
  std::uint8_t colour = 0;
  std::uint32_t left = 0, right = 0, child = 0, start = 0;
  std::uint64_t size = 0;
};

struct File {
  std::vector<std::uint32_t> fat;        // every entry of every FAT sector
  std::vector<std::uint32_t> miniFat;    // every entry of every mini FAT sector
  std::vector<Entry> entries;            // every directory slot, unused ones included
  std::map<std::string, Bytes> streams;  // by path
  std::set<std::string> storages;        // by path
};

inline Result<File> read(ByteView file) {
  const auto u32 = [&](std::uint64_t at) { return loadU32(file.data() + at); };
  if (file.size() < 1024 || file.size() % 512 != 0) return fail("size not a positive multiple of 512");
  const std::uint64_t sectorCount = file.size() / 512 - 1;
  if (u32(0) != 0xE011CFD0 || u32(4) != 0xE11AB1A1) return fail("signature");
  if (loadU16(file.data() + 26) != 3 || loadU16(file.data() + 28) != 0xFFFE || loadU16(file.data() + 30) != 9 ||
      loadU16(file.data() + 32) != 6 || u32(56) != 4096) {
    return fail("version, byte order, shifts or cutoff");
  }
  const auto sector = [&](std::uint32_t n) { return (static_cast<std::uint64_t>(n) + 1) * 512; };

  File out;
  std::set<std::uint32_t> used;  // every sector claimed so far
  const auto claim = [&](std::uint32_t n, const char* what) -> Status {
    if (n >= sectorCount) return fail(std::string(what) + ": sector out of range");
    if (!used.insert(n).second) return fail(std::string(what) + ": sector claimed twice");
    return {};
  };

  // DIFAT: the header's 109 entries, then the DIFAT sector chain.
  std::vector<std::uint32_t> fatSectors;
  std::vector<std::uint32_t> difatSectors;
  const std::uint32_t fatCount = u32(44);
  for (int i = 0; i < 109; ++i) {
    const std::uint32_t v = u32(76 + 4 * i);
    if (v != kFree) fatSectors.push_back(v);
  }
  std::uint32_t next = u32(68);
  for (std::uint32_t k = 0; k < u32(72); ++k) {
    if (auto s = claim(next, "DIFAT"); !s) return fail(s.error());
    difatSectors.push_back(next);
    for (int j = 0; j < 127; ++j) {
      const std::uint32_t v = u32(sector(next) + std::uint64_t{4} * j);
      if (v != kFree) fatSectors.push_back(v);
    }
    next = u32(sector(next) + 508);
  }
  if (next != kEnd) return fail("DIFAT chain does not end");
  if (fatSectors.size() != fatCount) return fail("FAT sector count disagrees with the DIFAT");
  for (const std::uint32_t s : fatSectors) {
    if (auto c = claim(s, "FAT"); !c) return fail(c.error());
    for (int j = 0; j < 128; ++j) out.fat.push_back(u32(sector(s) + std::uint64_t{4} * j));
  }
  if (out.fat.size() < sectorCount) return fail("FAT does not cover the file");
  for (const std::uint32_t s : fatSectors) {
    if (out.fat[s] != kFat) return fail("FAT sector not marked FATSECT");
  }
  for (const std::uint32_t s : difatSectors) {
    if (out.fat[s] != kDif) return fail("DIFAT sector not marked DIFSECT");
  }
  for (std::uint64_t i = sectorCount; i < out.fat.size(); ++i) {
    if (out.fat[i] != kFree) return fail("FAT entry past the end of the file is not FREESECT");
  }

  // Follows a FAT chain, claiming its sectors; `expected` sectors exactly.
  const auto chain = [&](std::uint32_t start, std::uint64_t expected,
                         const char* what) -> Result<std::vector<std::uint32_t>> {
    std::vector<std::uint32_t> sectors;
    for (std::uint32_t s = start; s != kEnd; s = out.fat[s]) {
      if (auto c = claim(s, what); !c) return fail(c.error());
      sectors.push_back(s);
      if (sectors.size() > expected) return fail(std::string(what) + ": chain too long");
    }
    if (sectors.size() != expected) return fail(std::string(what) + ": chain too short");
    return sectors;
  };

  const std::uint32_t miniFatCount = u32(64);
  if (miniFatCount == 0 && u32(60) != kEnd) return fail("no mini FAT but a start");
  if (miniFatCount > 0) {
    auto miniFatChain = chain(u32(60), miniFatCount, "mini FAT");
    if (!miniFatChain) return fail(miniFatChain.error());
    for (const std::uint32_t s : *miniFatChain) {
      for (int j = 0; j < 128; ++j) out.miniFat.push_back(u32(sector(s) + std::uint64_t{4} * j));
    }
  }

  // The directory chain has no length in a version 3 header: follow it to its end.
  std::vector<std::uint32_t> directory;
  for (std::uint32_t s = u32(48); s != kEnd; s = out.fat[s]) {
    if (auto c = claim(s, "directory"); !c) return fail(c.error());
    directory.push_back(s);
  }
  for (const std::uint32_t s : directory) {
    for (int k = 0; k < 4; ++k) {
      const std::uint64_t at = sector(s) + std::uint64_t{128} * k;
      Entry e;
      const std::uint16_t nameBytes = loadU16(file.data() + at + 64);
      for (std::uint16_t i = 0; i + 2 < nameBytes; i += 2) e.name.push_back(static_cast<char>(file[at + i]));
      e.type = file[at + 66];
      e.colour = file[at + 67];
      e.left = u32(at + 68);
      e.right = u32(at + 72);
      e.child = u32(at + 76);
      e.start = u32(at + 116);
      e.size = loadU64(file.data() + at + 120);
      out.entries.push_back(e);
    }
  }
  if (out.entries.empty() || out.entries[0].type != 5) return fail("no root entry");
  const Entry& root = out.entries[0];

  // The mini stream, and a claim on each mini sector.
  Bytes miniStream;
  std::set<std::uint32_t> usedMini;
  const std::uint64_t miniSectorCount = root.size / 64;
  if (root.size % 64 != 0) return fail("mini stream size not a multiple of 64");
  if ((root.size == 0) != (root.start == kEnd)) return fail("root start and size disagree");
  if (miniSectorCount > out.miniFat.size()) return fail("mini FAT too short for the mini stream");
  for (std::uint64_t i = miniSectorCount; i < out.miniFat.size(); ++i) {
    if (out.miniFat[i] != kFree) return fail("mini FAT entry past the mini stream is not FREESECT");
  }
  if (root.size > 0) {
    auto sectors = chain(root.start, (root.size + 511) / 512, "mini stream");
    if (!sectors) return fail(sectors.error());
    for (const std::uint32_t s : *sectors) {
      const auto begin = file.begin() + static_cast<std::ptrdiff_t>(sector(s));
      miniStream.insert(miniStream.end(), begin, begin + 512);
    }
  }

  // Every entry beneath the root, by its tree's left and right siblings and
  // each storage's child; streams keyed by their path (storage names and their
  // own joined by '/'). Each entry is reached once.
  std::set<std::uint32_t> reached = {0};
  std::vector<std::pair<std::uint32_t, std::string>> pending;  // entries to visit, with the path of their storage
  if (root.child != kFree) pending.emplace_back(root.child, "");
  while (!pending.empty()) {
    const auto [id, prefix] = pending.back();
    pending.pop_back();
    if (id >= out.entries.size()) return fail("sibling out of range");
    if (!reached.insert(id).second) return fail("entry reached twice");
    const Entry& e = out.entries[id];
    if (e.left != kFree) pending.emplace_back(e.left, prefix);
    if (e.right != kFree) pending.emplace_back(e.right, prefix);
    if (e.type == 1) {
      if (e.start != 0 || e.size != 0) return fail("storage with a start or size: " + e.name);
      if (e.child != kFree) pending.emplace_back(e.child, prefix + e.name + "/");
      out.storages.insert(prefix + e.name);
      continue;
    }
    if (e.type != 2) return fail("neither stream nor storage: " + e.name);
    if (e.child != kFree) return fail("a stream with a child: " + e.name);
    Bytes data;
    if (e.size >= 4096) {
      auto sectors = chain(e.start, (e.size + 511) / 512, e.name.c_str());
      if (!sectors) return fail(sectors.error());
      for (const std::uint32_t s : *sectors) {
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(sector(s));
        data.insert(data.end(), begin, begin + 512);
      }
    } else if (e.size > 0) {
      std::uint64_t count = 0;
      for (std::uint32_t m = e.start; m != kEnd; m = out.miniFat[m], ++count) {
        if (m >= miniSectorCount) return fail(e.name + ": mini sector out of range");
        if (!usedMini.insert(m).second) return fail(e.name + ": mini sector claimed twice");
        const auto begin = miniStream.begin() + std::ptrdiff_t{64} * m;
        data.insert(data.end(), begin, begin + 64);
      }
      if (count != (e.size + 63) / 64) return fail(e.name + ": mini chain length");
    }
    data.resize(e.size);
    if (!out.streams.emplace(prefix + e.name, std::move(data)).second) return fail("stream twice: " + e.name);
  }
  for (std::uint32_t id = 0; id < out.entries.size(); ++id) {
    if ((out.entries[id].type != 0) != reached.contains(id))
      return fail("an entry in use is not reached, or one unused is");
  }
  if (usedMini.size() != miniSectorCount) return fail("mini stream holds unclaimed mini sectors");
  if (used.size() != sectorCount) return fail("file holds sectors no chain claims");
  return out;
}

}  // namespace zarvane::cfb::probe
