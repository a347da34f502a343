// Standard Encryption (AES-128 in ECB mode, SHA-1) of a package: the
// encryptor PackageEncryptor (encrypt_package.h) runs for a FileKey.
#pragma once

#include <cstdint>
#include <memory>

#include "crypt/encrypt_package.h"
#include "crypt/standard/file_key.h"

namespace zarvane::crypt {

// Encrypts the verifier and its hash under the key for EncryptionInfo and
// writes the file's first bytes through sink.
Result<std::unique_ptr<PackageEncryptor::Engine>> startStandardEncryptor(std::uint64_t packageSize, const FileKey& key,
                                                                         ByteSink sink);
std::uint64_t standardFileSize(std::uint64_t packageSize);

}  // namespace zarvane::crypt
