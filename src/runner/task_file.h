// The task file: the program's whole configuration, one task per line
// ("Name | SrcDir | DestDir | Password", and an optional fifth field naming the
// encryption), "#" comments, read anew every cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/task.h"

namespace zarvane::runner {

inline constexpr std::string_view kTaskFileName = "tasks.txt";

// A line may hold at most this many bytes, not counting its "\n"; a longer line
// ends the reading.
inline constexpr std::size_t kMaxTaskLineBytes = 65535;

// Writes the example task file of `lang` when `path` does not exist, and
// creates the example task's source folder (beside the file), so that
// workbooks can be dropped there at once. The file is readable by its owner
// alone, since it holds passwords. Nothing is written when the file exists or
// its status cannot be read; a failed write or folder is ignored.
void ensureConfig(std::string_view lang, std::string_view path = kTaskFileName);

// Why a line that is neither blank nor a comment gives no task.
enum class UnusedReason {
  kNotUtf8,        // a byte that is not UTF-8: its fields would not be the user's text
  kFewerThanFour,  // fewer than four "|"-separated pieces
  kTooLong,        // more than kMaxTaskLineBytes: this line and all after it are not read
};

// The reason in `lang`, as the log and --check give it.
std::string unusedReasonText(std::string_view lang, UnusedReason reason);

struct UnusedLine {
  std::size_t number;  // counted from 1
  UnusedReason reason;

  bool operator==(const UnusedLine&) const = default;
};

// A line that gives a task, and whether its fifth field was ignored.
struct TaskLine {
  Task task;
  // A fifth field other than "agile" or "standard" (in any letter case): the
  // task is Standard. Its text is not kept: it may be the rest of a password
  // that holds a "|".
  bool unknownEncryption = false;

  bool operator==(const TaskLine&) const = default;
};

// A task, and the line that gives it.
struct ListedTask {
  std::size_t line;  // counted from 1
  Task task;

  bool operator==(const ListedTask&) const = default;
};

struct TaskList {
  std::vector<ListedTask> tasks;               // in file order
  std::vector<UnusedLine> unused;              // in file order
  std::vector<std::size_t> unknownEncryption;  // the numbers of the lines whose fifth field was ignored
};

// The tasks in file order, and the lines that give none, with the reason. Every
// problem (missing or unreadable file, garbage lines, an over-long line) ends
// in a shorter or empty list, never an error.
TaskList parseTasks(std::string_view path = kTaskFileName);

// A digest of everything a reading gave (each task's fields and line, the
// lines not used and why), so that a change can be told without keeping the
// passwords from one reading to the next.
std::uint64_t taskFileFingerprint(const TaskList& list);

// The tasks that watch a source folder an earlier task watches already: pairs
// of indexes into `tasks` (the earlier one first), one for each later task,
// naming the first earlier one. Folders are compared as files, so another
// spelling or a link names the same folder; where either cannot be examined
// (it is missing), by their cleaned paths. Empty folder names are left out.
std::vector<std::pair<std::size_t, std::size_t>> sharedSourceFolders(const std::vector<ListedTask>& tasks);

// The task of one line (without its line ending), nothing for a blank line or
// a comment, or why the line is not used. A line that is not UTF-8 is never
// used: a password read from it could not be typed by anyone. The fifth
// "|"-separated piece, trimmed, names the encryption ("agile" or "standard",
// in any letter case; Standard when it is empty or missing); pieces after it
// are ignored.
std::expected<std::optional<TaskLine>, UnusedReason> parseTaskLine(std::string_view line);

// Removes characters with the Unicode White_Space property from both ends.
// Bytes that are not valid UTF-8 are never white space.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace zarvane::runner
