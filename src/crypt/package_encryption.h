// A package that another program protected, as its EncryptionInfo stream
// describes it, and the key a password opens it with. Read: Standard
// Encryption (versions 2.2, 3.2 and 4.2: AES-128, -192 or -256 with SHA-1) and
// Agile Encryption (4.4, agile_descriptor.h). Not read: RC4 (the CryptoAPI's
// and the older binary kind), extensible encryption, Standard Encryption whose
// keys are held outside the file, other ciphers and hashes, and files that
// only a certificate opens.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <variant>

#include "base/bytes.h"
#include "base/error.h"
#include "crypt/agile/descriptor.h"
#include "crypt/decrypt_package.h"
#include "crypt/standard/parameters.h"

namespace zarvane::crypt {

struct StandardDescriptor {
  std::size_t keyBytes = 16;  // 16, 24 or 32
  Salt salt{};
  EncryptedVerifier encryptedVerifier{};
  EncryptedVerifierHash encryptedVerifierHash{};
};

using PackageEncryption = std::variant<StandardDescriptor, AgileDescriptor>;

// How the package is encrypted; fails, naming what is not as this program can
// read it, for any other EncryptionInfo. Every failure lies in the stream's
// bytes (kContent).
Result<PackageEncryption> readPackageEncryption(ByteView encryptionInfo);

// The key that decrypts the package when password opens it (its verifier
// checks out), nothing when it does not: another password, or one that no
// writer could have used (empty, or longer than 255 UTF-16 code units). Fails
// only when a primitive does. Costs a key derivation: 50,000 rounds of SHA-1,
// or the rounds the Agile descriptor names (100,000 as the spreadsheet program
// writes it, at most 10,000,000).
Result<std::optional<PackageKey>> unlockPackage(const PackageEncryption& encryption, std::string_view password);

}  // namespace zarvane::crypt
