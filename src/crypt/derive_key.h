// The encryption key from the password and the salt: the Standard Encryption key
// generation with SHA-1, 50,000 iterations, block 0, a 16-byte key.
#pragma once

#include "base/bytes.h"
#include "base/error.h"
#include "crypt/parameters.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {

// password: UTF-16LE bytes, as passwordBytes gives them. Fails when the SHA-1
// backend does. Another spinCount serves the engine's check at start-up alone.
Result<AesKey> deriveKey(ByteView password, const Salt& salt, std::uint32_t spinCount = kSpinCount);

}  // namespace zarvane::crypt
