// Agile Encryption (AES-256 in CBC mode, SHA-512) of a package: the encryptor
// PackageEncryptor (encrypt_package.h) runs for an AgileFileKey. The package
// is encrypted in segments of 4,096 bytes, each with its own IV, and an HMAC
// over the whole EncryptedPackage stream is stored, encrypted, in
// EncryptionInfo: which the HMAC completes, so it lies at the file's end.
#pragma once

#include <cstdint>
#include <memory>

#include "crypt/agile/file_key.h"
#include "crypt/encrypt_package.h"

namespace zarvane::crypt {

// Encrypts the key's values for EncryptionInfo and writes the file's first
// bytes through sink.
Result<std::unique_ptr<PackageEncryptor::Engine>> startAgileEncryptor(std::uint64_t packageSize,
                                                                      const AgileFileKey& key, ByteSink sink);
std::uint64_t agileFileSize(std::uint64_t packageSize);

}  // namespace zarvane::crypt
