#include "crypt/agile/file_key.h"

#include "crypt/agile/derive_key.h"
#include "crypt/password.h"

namespace zarvane::crypt {

Result<AgileFileKey> makeAgileFileKey(std::string_view password) {
  const auto passwordUnits = passwordBytes(password);
  if (!passwordUnits) return fail(passwordUnits.error());

  AgileFileKey made;
  for (const std::span<std::uint8_t> drawn :
       {std::span<std::uint8_t>(made.keyDataSalt), std::span<std::uint8_t>(made.passwordSalt),
        std::span<std::uint8_t>(made.verifierInput), std::span<std::uint8_t>(made.packageKey),
        std::span<std::uint8_t>(made.hmacKey)}) {
    if (auto random = secureRandom(drawn); !random) return fail(random.error());
  }
  const auto hash = agilePasswordHash(*passwordUnits, made.passwordSalt);
  if (!hash) return fail(hash.error());
  auto sha512 = Sha512::create();
  if (!sha512) return fail(sha512.error());
  made.verifierInputKey = agileKey(*sha512, *hash, kVerifierInputBlockKey);
  made.verifierHashKey = agileKey(*sha512, *hash, kVerifierHashBlockKey);
  made.keyValueKey = agileKey(*sha512, *hash, kKeyValueBlockKey);
  return made;
}

}  // namespace zarvane::crypt
