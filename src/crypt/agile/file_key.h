// The secrets one file protected with Agile Encryption is made with: fresh
// salts, the package key and the HMAC key, and the keys derived from the
// password that protect the package key. Deriving them is the costly step
// (100,000 rounds of SHA-512) and needs nothing but the password, so a caller
// may make it beside other work, as with Standard Encryption's FileKey.
#pragma once

#include <string_view>

#include "base/error.h"
#include "crypt/primitives.h"
#include "crypt/standard/parameters.h"

namespace zarvane::crypt {

struct AgileFileKey {
  // Drawn from the secure random source.
  Salt keyDataSalt;        // the IVs of the package's segments and of the integrity values come from it
  Salt passwordSalt;       // the password hash's salt, and the IV of the three values below
  Verifier verifierInput;  // a value whose hash, both encrypted, proves the password
  Aes256Key packageKey;    // encrypts the package and the integrity values
  Sha512Digest hmacKey;    // the key of the package's HMAC, as long as the hash
  // Derived from the password and passwordSalt: the keys that encrypt the
  // verifier input, its hash and the package key in the file.
  Aes256Key verifierInputKey;
  Aes256Key verifierHashKey;
  Aes256Key keyValueKey;
};

// Draws the random values in the order above and derives the keys. Fails with
// "password length invalid" for a password outside 1..255 UTF-16 code units,
// or with the failure of a crypto primitive. Safe to call from any thread.
Result<AgileFileKey> makeAgileFileKey(std::string_view password);

}  // namespace zarvane::crypt
