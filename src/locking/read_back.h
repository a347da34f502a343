// Reading an output back before it is renamed into place: the closed temporary
// file is read again through the file system, in pieces (never whole), and must
// be what was written:
//   - its bytes: their CRC-32 against the one kept as they were handed over;
//   - a protected file: the compound file's header, tables and directory parse
//     and hold the entries written (Agile Encryption: the data spaces too, each
//     stream of them as written), EncryptionInfo reads back and its verifier checks out with the file's
//     key, and EncryptedPackage decrypts to the package that was made (its
//     CRC-32 kept as it was made; Agile Encryption: under the stored HMAC);
//   - the package (the file itself for an empty password): its local headers,
//     central directory and end records parse and name the entries written, and
//     every entry compressed here inflates to its size and CRC. Entries copied
//     as the source stored them were checked when it was opened and are covered
//     by the digests.
// What is read may come from the system's cache: this proves what the file
// system gives back, not what reached the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "crypt/decrypt_package.h"
#include "zip/archive_check.h"

namespace zarvane::locking {

// What was handed to the file system, as it went.
struct WrittenOutput {
  std::uint64_t fileSize = 0;
  std::uint32_t fileCrc = 0;
  std::uint64_t packageSize = 0;
  std::uint32_t packageCrc = 0;  // of the package before encryption; unused for a plain one
  std::vector<zip::ExpectedEntry> entries;
  const crypt::OutputKey* key = nullptr;  // the protected file's key; none for a plain package
};

// Fails with ErrorReason::kReadBack and what differed as the message, a failure
// of the moment.
Status readBack(const std::string& path, const WrittenOutput& written);

}  // namespace zarvane::locking
