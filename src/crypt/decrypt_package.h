// Decrypting an EncryptedPackage stream piece by piece, for either encryption
// (a fault of the stream itself is of kind kContent, a primitive's of the moment):
//   - reading back a protected file this program wrote, with the key it was
//     written with: EncryptionInfo must read as the writer lays it out for that
//     key, its stored verifier must check out with the key, and the stream
//     decrypts to the package (with Agile Encryption, under the HMAC that
//     EncryptionInfo stores). A file that fails any of these did not read back
//     as it was written;
//   - a source that is already encrypted, with the PackageKey its password
//     opened (package_encryption.h), held to what every writer must keep.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/byte_sink.h"
#include "base/bytes.h"
#include "base/error.h"
#include "crypt/output_key.h"
#include "crypt/primitives.h"

namespace zarvane::crypt {

// What decrypting a package takes: Standard Encryption's AES in ECB mode, or
// Agile Encryption's AES in CBC mode over 4,096-byte segments, each segment's
// IV hashed from the key data's salt and the segment's number, and the HMAC of
// the whole stream that the data integrity stores, where the file has one.
struct PackageKey {
  struct Integrity {
    Digest hmacKey;
    Digest storedHmac;
  };
  bool agile = false;
  Bytes key;                                    // 16, 24 or 32 bytes
  HashAlgorithm hash = HashAlgorithm::kSha512;  // Agile: of the IVs and the HMAC
  Bytes keyDataSalt;                            // Agile
  std::optional<Integrity> integrity;           // Agile
};

// How closely the stream must keep to its size field.
enum class StreamFit : std::uint8_t {
  kAsWritten,  // as this program writes it: nothing past the last block, the padding zero
  kAnyWriter,  // bytes past the last block (a writer's padding to a sector or a segment) are passed over,
               // and the padding in the last block may hold anything
};

class PackageDecryptor {
 public:
  // Checks encryptionInfo against key (an output's); the package's bytes will
  // go to sink, in order, in pieces of at most 256 KiB. Each error names what
  // differed.
  static Result<PackageDecryptor> start(ByteView encryptionInfo, const OutputKey& key, ByteSink sink);
  // The same with a key already checked; fails only for a key that is no AES
  // key or a failing primitive.
  static Result<PackageDecryptor> start(const PackageKey& key, ByteSink sink, StreamFit fit);
  PackageDecryptor(PackageDecryptor&&) noexcept;
  PackageDecryptor& operator=(PackageDecryptor&&) noexcept;
  ~PackageDecryptor();

  // The EncryptedPackage stream's next bytes, in order (its size field first),
  // in any pieces. The sink is handed the package's bytes only once the
  // stream's bytes that hold them have been taken in, and never more of them
  // than the stream has given: a caller may write the package over the start
  // of the buffer that holds the stream, as it comes, and so decrypt in place.
  Status write(ByteView piece);
  // The whole stream seen: as long as its size field says, and where there is
  // an HMAC, the one stored.
  Status finish();

 private:
  struct State;
  explicit PackageDecryptor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zarvane::crypt
