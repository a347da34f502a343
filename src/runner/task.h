// One task of the task file: watch SrcDir, lock its workbooks into DestDir.
#pragma once

#include <string>

#include "crypt/output_key.h"

namespace zarvane::runner {

// Fields hold the trimmed text of the task line, taken literally (no quoting,
// no escapes). An empty Password means the outputs are written unencrypted,
// whatever the Encryption.
struct Task {
  std::string Name;  // only a label for the user, named in the log
  std::string SrcDir;
  std::string DestDir;
  std::string Password;
  crypt::Encryption Encryption = crypt::Encryption::kStandard;

  bool operator==(const Task&) const = default;
};

}  // namespace zarvane::runner
