/*
 * Makes the secrets for one file from a password. The password is converted first, so a refused
 * one costs no random bytes, and the key comes last because it needs the salt.
 */
#include "crypt/standard/file_key.h"

#include "crypt/password.h"
#include "crypt/standard/derive_key.h"

namespace zarvane::crypt {

Result<FileKey> makeFileKey(std::string_view password) {
  const auto passwordUnits = passwordBytes(password);
  if (!passwordUnits) return fail(passwordUnits.error());

  FileKey made;
  if (auto drawn = secureRandom(made.salt); !drawn) return fail(drawn.error());
  if (auto drawn = secureRandom(made.verifier); !drawn) return fail(drawn.error());
  const auto key = deriveKey(*passwordUnits, made.salt);
  if (!key) return fail(key.error());
  made.key = *key;
  return made;
}

}  // namespace zarvane::crypt
