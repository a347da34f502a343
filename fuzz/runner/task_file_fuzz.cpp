// The task file's reader under libFuzzer. It reads the file in chunks; what it
// gives must be what the file's lines give one at a time (a "\r" before the
// "\n" dropped, the reading ended at the first line over the limit), and every
// task's fields are trimmed UTF-8 text without a "|".
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/utf.h"
#include "platform/fs.h"
#include "runner/task_file.h"

using namespace zarvane;
using runner::TaskList;

namespace {

TaskList lineByLine(std::string_view text) {
  TaskList list;
  for (std::size_t start = 0, number = 1; start < text.size(); ++number) {
    const std::size_t newline = text.find('\n', start);
    std::string_view line = text.substr(start, newline == std::string_view::npos ? newline : newline - start);
    if (line.size() > runner::kMaxTaskLineBytes) {
      list.unused.push_back({number, runner::UnusedReason::kTooLong});
      break;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto parsed = runner::parseTaskLine(line);
    if (!parsed) {
      list.unused.push_back({number, parsed.error()});
    } else if (*parsed) {
      list.tasks.push_back({.line = number, .task = std::move((*parsed)->task)});
      if ((*parsed)->unknownEncryption) list.unknownEncryption.push_back(number);
    }
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return list;
}

bool plainField(const std::string& field) {
  return isValidUtf8(field) && runner::trimWhiteSpace(field) == field && field.find('|') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("task_file_fuzz-" + std::to_string(getpid()) + ".txt")).string();
  if (!platform::writeFile(path, ByteView(data, size), 0600)) std::abort();
  const TaskList read = runner::parseTasks(path);
  std::filesystem::remove(path);
  const TaskList expected = lineByLine(std::string_view(reinterpret_cast<const char*>(data), size));
  if (read.tasks != expected.tasks || read.unused != expected.unused ||
      read.unknownEncryption != expected.unknownEncryption) {
    std::abort();
  }
  for (const auto& [line, task] : read.tasks) {
    if (!plainField(task.name) || !plainField(task.srcDir) || !plainField(task.destDir) || !plainField(task.password)) {
      std::abort();
    }
  }
  return 0;
}
