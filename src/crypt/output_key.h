// Which encryption protects an output, and the key one output is protected
// with. Making a key is the costly step of protecting a small workbook and
// needs nothing but the password, so a caller may make it beside other work
// (locking::KeysAhead); PackageEncryptor (encrypt_package.h) starts from it.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "crypt/agile/file_key.h"
#include "crypt/standard/file_key.h"

namespace zarvane::crypt {

enum class Encryption : std::uint8_t {
  kStandard,  // AES-128 in ECB mode, a SHA-1 key of 50,000 rounds; no integrity check
  kAgile,     // AES-256 in CBC mode, a SHA-512 key of 100,000 rounds, an HMAC over the package
};

// The key an output is protected with: its kind is the encryption's.
using OutputKey = std::variant<FileKey, AgileFileKey>;

// A fresh key of that encryption (makeFileKey or makeAgileFileKey). Fails with
// "password length invalid" for a password outside 1..255 UTF-16 code units,
// or with the failure of a crypto primitive. Safe to call from any thread.
Result<OutputKey> makeOutputKey(Encryption encryption, std::string_view password);

// The encryption a key is for.
Encryption encryptionOf(const OutputKey& key);

}  // namespace zarvane::crypt
