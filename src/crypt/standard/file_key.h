// The secrets one protected file is made with: a fresh salt and verifier, and the
// key derived from the password and that salt. Deriving the key is the costly
// step of protecting a small workbook (50,000 rounds of SHA-1) and needs nothing
// but the password, so a caller may make it beside other work.
#pragma once

#include <string_view>

#include "base/error.h"
#include "crypt/primitives.h"
#include "crypt/standard/parameters.h"

namespace zarvane::crypt {

struct FileKey {
  Salt salt;
  Verifier verifier;
  AesKey key;
};

// Draws the salt, then the verifier, and derives the key. Fails with "password
// length invalid" for a password outside 1..255 UTF-16 code units, or with the
// failure of a crypto primitive. Safe to call from any thread.
Result<FileKey> makeFileKey(std::string_view password);

}  // namespace zarvane::crypt
