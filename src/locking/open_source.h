// Opening a source .xlsx: the package as it stands, or the package that an
// encrypted source holds (a compound file with EncryptionInfo and
// EncryptedPackage streams, Standard or Agile Encryption), which is then locked
// like any other. An encrypted source is opened with the task's password, else
// with the password the spreadsheet program itself encrypts a workbook with
// when it is saved with a password to modify only (its users open it without
// typing one); the first that opens it gives the package.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/error.h"
#include "workbook/workbook.h"

namespace zarvane::locking {

// The password of a workbook saved with a password to modify only.
inline constexpr std::string_view kModifyOnlyPassword = "VelvetSweatshop";
// What begins the failure of an encrypted source whose package does not
// decrypt whole (cut short, or its HMAC not the one stored).
inline constexpr std::string_view kDamagedEncryptionFailure = "the encrypted workbook is damaged: ";

// The source's bytes are read once (or mapped, and then copied if it is
// encrypted); an encrypted source's package is decrypted in place, over the
// source's bytes, so the open takes no more memory than that of a plain source
// of the same size. Failures as workbook::openWorkbook's, and for a
// compound file: "unsupported workbook file format" when it is no encrypted
// package this program reads (a legacy workbook, RC4 or extensible encryption,
// another cipher or hash), kOtherPasswordFailure (process_and_lock.h), or kDamagedEncryptionFailure
// and what was wrong; these are of kind kContent. Passwords never appear in a
// failure.
Result<workbook::Workbook> openSource(std::string_view src, std::string_view password);

// The package of an encrypted source, from its bytes (which begin with the
// compound-file signature), in the same buffer; failures as above.
Result<Bytes> decryptSource(Bytes file, std::string_view password);

}  // namespace zarvane::locking
