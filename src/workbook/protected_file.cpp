#include "workbook/protected_file.h"

#include "cfb/compound_reader.h"

namespace zarvane::workbook {
namespace {

enum class EncryptionKind { kNone, kStandard, kAgile };

// The version fields that open the EncryptionInfo stream. Standard: major 2, 3
// or 4 with minor 2; Agile: 4.4. Extensible (x.3) and RC4 kinds are not ours.
EncryptionKind encryptionKind(const Bytes& info) {
  if (info.size() < 8) return EncryptionKind::kNone;
  const std::uint16_t major = loadU16(info.data());
  const std::uint16_t minor = loadU16(info.data() + 2);
  if (minor == 2 && major >= 2 && major <= 4) return EncryptionKind::kStandard;
  if (major == 4 && minor == 4) return EncryptionKind::kAgile;
  return EncryptionKind::kNone;
}

}  // namespace

Error protectedFileError(ByteView file) {
  Error unsupported("unsupported workbook file format");
  auto compound = cfb::CompoundFile::open(file);
  if (!compound) return unsupported;
  const auto info = compound->readRootStream("EncryptionInfo");
  const auto package = compound->readRootStream("EncryptedPackage");
  // EncryptedPackage starts with the 8-byte plain size.
  if (!info || !package || package->size() < 8) return unsupported;
  if (encryptionKind(*info) == EncryptionKind::kNone) return unsupported;
  // Decrypting with the empty password cannot give a ZIP archive unless the
  // package was encrypted with the empty password, which no writer we know
  // does (a missing password means no encryption at all).
  return Error("zip: not a valid zip file");
}

}  // namespace zarvane::workbook
