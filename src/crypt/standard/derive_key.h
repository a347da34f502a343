// The encryption key from the password and the salt: the Standard Encryption key
// generation with SHA-1, 50,000 iterations, block 0.
#pragma once

#include "base/bytes.h"
#include "base/error.h"
#include "crypt/primitives.h"
#include "crypt/standard/parameters.h"

namespace zarvane::crypt {

// The 16-byte key of the outputs. password: UTF-16LE bytes, as passwordBytes
// gives them. Fails when the SHA-1 backend does. Another spinCount serves the
// engine's check at start-up alone.
Result<AesKey> deriveKey(ByteView password, const Salt& salt, std::uint32_t spinCount = kSpinCount);

// A key of keyBytes bytes, at most 40 (a source's AES-192 or AES-256 key):
// beyond SHA-1's 20 bytes it goes on into the hash of the 0x5C buffer.
Result<Bytes> deriveKeyOfLength(ByteView password, const Salt& salt, std::size_t keyBytes,
                                std::uint32_t spinCount = kSpinCount);

}  // namespace zarvane::crypt
