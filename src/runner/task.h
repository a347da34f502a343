// One task of the task file: watch srcDir, lock its workbooks into destDir.
#pragma once

#include <string>

#include "crypt/output_key.h"

namespace zarvane::runner {

// Fields hold the trimmed text of the task line, taken literally (no quoting,
// no escapes). An empty password means the outputs are written unencrypted,
// whatever the encryption.
struct Task {
  std::string name;  // only a label for the user, named in the log
  std::string srcDir;
  std::string destDir;
  std::string password;
  crypt::Encryption encryption = crypt::Encryption::kStandard;

  bool operator==(const Task&) const = default;
};

}  // namespace zarvane::runner
