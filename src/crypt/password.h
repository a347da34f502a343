// The password as the key derivation hashes it.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::crypt {

inline constexpr std::size_t kMaxPasswordUnits = 255;

// The UTF-8 password as UTF-16LE bytes, no byte-order mark, no terminator; each
// byte that is not valid UTF-8 becomes U+FFFD. Error "password length invalid"
// unless it has 1 to 255 UTF-16 code units.
Result<Bytes> passwordBytes(std::string_view password);

}  // namespace zarvane::crypt
