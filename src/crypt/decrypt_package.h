// Reading back a protected file this program wrote, with the key it was written
// with, for either encryption: EncryptionInfo must read as the writer lays it
// out for that key, its stored verifier must check out with the key, and the
// EncryptedPackage stream decrypts, piece by piece, to the package (with Agile
// Encryption, under the HMAC that EncryptionInfo stores). A file that fails any
// of these did not read back as it was written.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include "base/byte_sink.h"
#include "base/bytes.h"
#include "base/error.h"
#include "crypt/agile_file_key.h"
#include "crypt/file_key.h"

namespace zarvane::crypt {

// The key an output was protected with.
using OutputKey = std::variant<FileKey, AgileFileKey>;

class PackageDecryptor {
 public:
  // Checks encryptionInfo against key; the package's bytes will go to sink, in
  // order, in pieces of at most 256 KiB. Each error names what differed.
  static Result<PackageDecryptor> start(ByteView encryptionInfo, const OutputKey& key, ByteSink sink);
  PackageDecryptor(PackageDecryptor&&) noexcept;
  PackageDecryptor& operator=(PackageDecryptor&&) noexcept;
  ~PackageDecryptor();

  // The EncryptedPackage stream's next bytes, in order (its size field first),
  // in any pieces.
  Status write(ByteView piece);
  // The whole stream seen: as long as its size field says, the padding zero,
  // and for Agile Encryption its HMAC the one stored.
  Status finish();

 private:
  struct State;
  explicit PackageDecryptor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zarvane::crypt
