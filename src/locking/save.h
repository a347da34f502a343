// Saving a workbook as the task's output: the package's bytes, encrypted under
// the password unless it is empty, written to the output path.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"
#include "crypt/output_key.h"
#include "workbook/workbook.h"

namespace zarvane::locking {

class KeysAhead;

// The encryption of a task's outputs, as crypt names it; the task file picks it.
using crypt::Encryption;

// Longest output path, in UTF-16 code units.
inline constexpr std::size_t kMaxOutputPathLength = 207;

// Fails with "file path length exceeds maximum limit 207 characters" for a
// longer path.
Status checkOutputPath(std::string_view path);

// Fails as saving would for a password the encryption refuses ("password
// length invalid": more than 255 UTF-16 units); an empty one means a plain
// output and passes.
Status checkPassword(std::string_view password);

// checkOutputPath, then the package written to path: as it is for an empty
// password (whatever the encryption), otherwise encrypted by that encryption
// ("password length invalid" for more than 255 UTF-16 units), in pieces as it
// is made, so that neither the package nor the
// protected file is ever held whole. The output appears whole or not at all
// (platform::OutputFile): on any failure an earlier file at path stays as it
// was. The workbook stays open throughout; its caller closes it.
// The key is taken from keys when given (made ahead), else made here.
Status saveWorkbook(workbook::Workbook& workbook, std::string_view path, std::string_view password,
                    Encryption encryption = Encryption::kStandard, KeysAhead* keys = nullptr);

}  // namespace zarvane::locking
