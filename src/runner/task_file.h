// The task file: the program's whole configuration, one task per line
// ("Name | SrcDir | DestDir | Password"), "#" comments, read anew every cycle.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "runner/task.h"

namespace zarvane::runner {

inline constexpr std::string_view kTaskFileName = "tasks.txt";

// A line may hold at most this many bytes, not counting its "\n"; a longer line
// ends the reading.
inline constexpr std::size_t kMaxTaskLineBytes = 65535;

// Writes the example task file of `lang` when `path` does not exist. The file is
// readable by its owner alone, since it holds passwords. Nothing is written when
// the file exists or its status cannot be read; a failed write is ignored.
void ensureConfig(std::string_view lang, std::string_view path = kTaskFileName);

// The tasks in file order. Every problem (missing or unreadable file, garbage
// lines, an over-long line) ends in a shorter or empty list, never an error.
std::vector<Task> parseTasks(std::string_view path = kTaskFileName);

// The task of one line (without its line ending), or nothing for a blank line,
// a comment or a line of fewer than four "|"-separated pieces.
std::optional<Task> parseTaskLine(std::string_view line);

// Removes characters with the Unicode White_Space property from both ends.
// Bytes that are not valid UTF-8 are never white space.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace zarvane::runner
