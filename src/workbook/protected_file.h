// Compound files handed to the .xlsx open: encrypted workbooks (EncryptionInfo
// and EncryptedPackage streams) and everything else in that container.
#pragma once

#include "base/bytes.h"
#include "base/error.h"

namespace zarvane::workbook {

// Why a file that starts with the compound-file signature does not open as a
// workbook: "zip: not a valid zip file" for a Standard or Agile encrypted
// package (opening takes no password, so its content never reads as a ZIP), and
// "unsupported workbook file format" for a damaged container, one without the
// encryption streams (a legacy workbook among them) or another encryption kind.
Error protectedFileError(ByteView file);

}  // namespace zarvane::workbook
