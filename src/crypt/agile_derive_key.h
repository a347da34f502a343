// Agile Encryption's derivations, all on SHA-512: the password hash (the costly
// part: 100,000 rounds), the keys cut from it, and the IVs cut from a salt.
#pragma once

#include <initializer_list>

#include "base/bytes.h"
#include "base/error.h"
#include "crypt/agile_parameters.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {

// H0 = SHA-512(salt + password), then H = SHA-512(i + H) for i = 0 .. 99,999,
// i as 4 bytes little-endian. password: UTF-16LE bytes, as passwordBytes gives
// them. Fails when the SHA-512 backend does. Another spinCount serves the
// engine's check at start-up alone.
Result<Sha512Digest> agilePasswordHash(ByteView password, const Salt& salt,
                                       std::uint32_t spinCount = kAgileSpinCount);

// SHA-512 of the pieces, together at most 111 bytes, on the compression
// function alone (no set-up, so it cannot fail).
Sha512Digest sha512OfShort(const Sha512& sha512, std::initializer_list<ByteView> pieces);

// The key of one value the password protects: SHA-512(hash + blockKey), its
// first 32 bytes.
Aes256Key agileKey(const Sha512& sha512, const Sha512Digest& passwordHash, const BlockKey& blockKey);

// An IV: SHA-512(salt + blockKey), its first 16 bytes. blockKey: 8 bytes, or a
// segment's number as 4 bytes little-endian (segmentIv).
AesIv agileIv(const Sha512& sha512, const Salt& salt, ByteView blockKey);
AesIv segmentIv(const Sha512& sha512, const Salt& salt, std::uint32_t segment);

}  // namespace zarvane::crypt
