/*
 * Turns a UTF-8 password into the bytes the key derivations hash. The limit counts code units, so
 * a character beyond U+FFFF uses two of the 255.
 */
#include "crypt/password.h"

#include "base/utf.h"

namespace zarvane::crypt {

Result<Bytes> passwordBytes(std::string_view password) {
  const std::u16string units = utf8ToUtf16(password);
  if (units.empty() || units.size() > kMaxPasswordUnits) return fail("password length invalid");
  Bytes bytes(2 * units.size());
  for (std::size_t i = 0; i < units.size(); ++i) storeU16(bytes.data() + 2 * i, units[i]);
  return bytes;
}

}  // namespace zarvane::crypt
