// The floors of the key derivations: their rounds on the backend's bare
// compression function, each message in a block padded once, with nothing
// around it. One implementation per crypto backend (compression_floor_*.cpp).
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "crypt/primitives.h"

namespace zarvane::bench {

// The digest after `rounds` rounds of H = hash(i + H) from `start`, i as 4
// bytes little-endian: the loops of deriveKey (SHA-1) and agilePasswordHash
// (SHA-512).
crypt::Sha1Digest sha1Floor(const crypt::Sha1Digest& start, std::uint32_t rounds);
crypt::Sha512Digest sha512Floor(const crypt::Sha512Digest& start, std::uint32_t rounds);

// What the floors are made of, for the report.
extern const char* const kFloorName;

}  // namespace zarvane::bench
