// Encryption of a workbook package into a protected file: the "EncryptionInfo"
// and "EncryptedPackage" streams in a compound file (encrypted_file_writer.h),
// by the encryption of the key it starts from: Standard Encryption
// (standard/encryptor.h) or Agile Encryption (agile/encryptor.h). The file's
// layout follows from the package's size alone, so the file is written in
// order as the package's bytes arrive, none of them held longer than a piece.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/byte_sink.h"
#include "base/bytes.h"
#include "base/error.h"
#include "crypt/output_key.h"

namespace zarvane::crypt {

class PackageEncryptor {
 public:
  // Writes the file's first bytes through sink. Fails with the failure of a
  // crypto primitive or of the sink, or as checkPackageSize does. One key
  // protects one file.
  static Result<PackageEncryptor> start(std::uint64_t packageSize, const OutputKey& key, ByteSink sink);
  PackageEncryptor(PackageEncryptor&&) noexcept;
  PackageEncryptor& operator=(PackageEncryptor&&) noexcept;
  ~PackageEncryptor();

  // The package's next bytes, in any pieces; packageSize of them in all.
  Status write(ByteView piece);
  // Writes the rest of the file (with Agile Encryption, the HMAC with it), once
  // all of the package is written.
  Status finish();

  // The size of the protected file of a package of that size.
  static std::uint64_t fileSize(Encryption encryption, std::uint64_t packageSize);

  // What each encryption's own encryptor does.
  class Engine {
   public:
    virtual ~Engine() = default;
    virtual Status write(ByteView piece) = 0;
    virtual Status finish() = 0;
  };

 private:
  explicit PackageEncryptor(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

// The complete protected file in memory, under a fresh key (makeOutputKey), by
// the same steps; no bytes at all on a failure.
Result<Bytes> encryptPackage(ByteView package, Encryption encryption, std::string_view password);

}  // namespace zarvane::crypt
