// Agile Encryption (AES-256 in CBC mode, SHA-512) of a workbook package into a
// protected file: the "EncryptionInfo" and "EncryptedPackage" streams in a
// compound file, as for Standard Encryption. The package is encrypted in
// segments of 4,096 bytes, each with its own IV, and an HMAC over the whole
// EncryptedPackage stream is stored, encrypted, in EncryptionInfo. The file is
// written in order as the package's bytes arrive, none of them held longer
// than a piece: EncryptionInfo, which the HMAC completes, lies at its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/byte_sink.h"
#include "base/bytes.h"
#include "base/error.h"
#include "crypt/agile_file_key.h"

namespace zarvane::crypt {

class AgilePackageEncryptor {
 public:
  // Makes a key (makeAgileFileKey) and starts as below. Fails with "password
  // length invalid" for a password outside 1..255 UTF-16 code units, or with
  // the failure of a crypto primitive or of the sink.
  static Result<AgilePackageEncryptor> start(std::uint64_t packageSize, std::string_view password, ByteSink sink);
  // Encrypts the key's values for EncryptionInfo and writes the file's first
  // bytes through sink. One key protects one file.
  static Result<AgilePackageEncryptor> start(std::uint64_t packageSize, const AgileFileKey& key, ByteSink sink);
  AgilePackageEncryptor(AgilePackageEncryptor&&) noexcept;
  AgilePackageEncryptor& operator=(AgilePackageEncryptor&&) noexcept;
  ~AgilePackageEncryptor();

  // The package's next bytes, in any pieces; packageSize of them in all.
  Status write(ByteView piece);
  // Writes the rest of the file, the HMAC with it, once all of the package is written.
  Status finish();

  // The size of the protected file of a package of that size.
  static std::uint64_t fileSize(std::uint64_t packageSize);

 private:
  struct State;
  explicit AgilePackageEncryptor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The complete protected file in memory, by the same steps; no bytes at all
// on a failure.
Result<Bytes> encryptPackageAgile(ByteView package, std::string_view password);

}  // namespace zarvane::crypt
