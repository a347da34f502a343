/*
 * Makes a fresh output key by handing the password to the key maker of the chosen encryption, and
 * tells the encryption back from the alternative the variant holds, so no separate tag is kept.
 */
#include "crypt/output_key.h"

#include <utility>

namespace zarvane::crypt {

Result<OutputKey> makeOutputKey(Encryption encryption, std::string_view password) {
  if (encryption == Encryption::kAgile) {
    Result<AgileFileKey> key = makeAgileFileKey(password);
    if (!key) return fail(std::move(key.error()));
    return OutputKey(*key);
  }
  Result<FileKey> key = makeFileKey(password);
  if (!key) return fail(std::move(key.error()));
  return OutputKey(*key);
}

Encryption encryptionOf(const OutputKey& key) {
  return std::holds_alternative<AgileFileKey>(key) ? Encryption::kAgile : Encryption::kStandard;
}

}  // namespace zarvane::crypt
