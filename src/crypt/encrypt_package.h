// Standard Encryption (AES-128, SHA-1) of a workbook package into a protected
// file: the "EncryptionInfo" and "EncryptedPackage" streams in a compound file.
// The file's layout follows from the package's size alone, so the file is
// written in order as the package's bytes arrive, none of them held longer
// than a piece.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/byte_sink.h"
#include "base/bytes.h"
#include "base/error.h"
#include "crypt/file_key.h"

namespace zarvane::crypt {

class PackageEncryptor {
 public:
  // Draws the salt, then the verifier, derives the key and writes the file's
  // first bytes through sink. Fails with "password length invalid" for a
  // password outside 1..255 UTF-16 code units, or with the failure of a crypto
  // primitive or of the sink.
  static Result<PackageEncryptor> start(std::uint64_t packageSize, std::string_view password, ByteSink sink);
  // The same with a key made beforehand (makeFileKey); one key protects one file.
  static Result<PackageEncryptor> start(std::uint64_t packageSize, const FileKey& key, ByteSink sink);
  PackageEncryptor(PackageEncryptor&&) noexcept;
  PackageEncryptor& operator=(PackageEncryptor&&) noexcept;
  ~PackageEncryptor();

  // The package's next bytes, in any pieces; packageSize of them in all.
  Status write(ByteView piece);
  // Writes the rest of the file, once all of the package is written.
  Status finish();

  // The size of the protected file of a package of that size.
  static std::uint64_t fileSize(std::uint64_t packageSize);

 private:
  struct State;
  explicit PackageEncryptor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The complete protected file in memory, by the same steps; no bytes at all
// on a failure.
Result<Bytes> encryptPackage(ByteView package, std::string_view password);

}  // namespace zarvane::crypt
