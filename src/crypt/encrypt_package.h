// Standard Encryption (AES-128, SHA-1) of a workbook package into a protected
// file: the "EncryptionInfo" and "EncryptedPackage" streams in a compound file.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::crypt {

// The bytes of the complete protected file, or "password length invalid" for a
// password outside 1..255 UTF-16 code units, or the failure of a crypto
// primitive (then no bytes at all). Besides the package, it holds one
// buffer: the file, into which the package is encrypted directly.
Result<Bytes> encryptPackage(ByteView package, std::string_view password);

}  // namespace zarvane::crypt
