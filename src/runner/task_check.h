// --check: the task file read and each of its tasks examined as a cycle would
// use it, with nothing changed: no folder created, no example task file, no
// log, nothing left behind in a folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runner/task.h"
#include "runner/task_file.h"

namespace zarvane::runner {

enum class Encryption : std::uint8_t { kNone, kStandard, kAgile };

// The encryption the outputs of `task` get: none for an empty password.
Encryption taskEncryption(const Task& task);

struct CheckResult {
  std::string report;   // lines in `lang`, each ending with "\n"
  bool usable = false;  // the file holds tasks, every one usable, and no line that is not used
};

// Examines the task file: a warning first when users other than its owner
// (and the administrators) may read it, since it holds the passwords; then for each task in file order, its source
// folder (listed, with the candidates waiting; a warning when files there cannot be renamed, and for each waiting
// workbook whose processed name would be too long for the file system; not usable when an earlier task watches the same
// folder), its destination folder (present and
// writable, or missing with its nearest existing parent writable, and not the
// source folder itself; writing is tried with a temporary output file that is
// removed at once), its password's length in UTF-16 code units (never the
// password) and its encryption; and each line that gives no task, and why.
CheckResult checkTasks(std::string_view lang, std::string_view taskFile = kTaskFileName);

}  // namespace zarvane::runner
