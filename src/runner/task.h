// One task of the task file: watch SrcDir, lock its workbooks into DestDir.
#pragma once

#include <string>

namespace zarvane::runner {

// Fields hold the trimmed text of the task line, taken literally (no quoting,
// no escapes). An empty Password means the outputs are written unencrypted.
struct Task {
  std::string Name;  // only a label for the user, named in the log
  std::string SrcDir;
  std::string DestDir;
  std::string Password;

  bool operator==(const Task&) const = default;
};

}  // namespace zarvane::runner
