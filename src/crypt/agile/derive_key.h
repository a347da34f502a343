// Agile Encryption's derivations: the password hash (the costly part: 100,000
// rounds), the keys cut from it, and the IVs cut from a salt. Our outputs use
// SHA-512 throughout, on its compression function alone; a source may name any
// hash, salt size, round count and key size, which the ...Of forms take.
#pragma once

#include <initializer_list>

#include "base/bytes.h"
#include "base/error.h"
#include "crypt/agile/parameters.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {

// H0 = SHA-512(salt + password), then H = SHA-512(i + H) for i = 0 .. 99,999,
// i as 4 bytes little-endian. password: UTF-16LE bytes, as passwordBytes gives
// them. Fails when the SHA-512 backend does. Another spinCount serves the
// engine's check at start-up alone.
Result<Sha512Digest> agilePasswordHash(ByteView password, const Salt& salt, std::uint32_t spinCount = kAgileSpinCount);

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

// The password hash of a source: the same rounds on hash, for any salt and
// round count.
Result<Digest> agilePasswordHashOf(Hash& hash, ByteView password, ByteView salt, std::uint32_t spinCount);

// The key of one value the password protects, keyBytes long: hash(passwordHash
// + blockKey), cut to keyBytes or filled up with 0x36 bytes.
Result<Bytes> agileKeyOf(Hash& hash, const Digest& passwordHash, const BlockKey& blockKey, std::size_t keyBytes);

// An IV: hash(salt + blockKey), or the salt itself when blockKey is empty, cut
// to the AES block or filled up with 0x36 bytes.
Result<AesIv> agileIvOf(Hash& hash, ByteView salt, ByteView blockKey);

}  // namespace zarvane::crypt
