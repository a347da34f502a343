#include "runner/task_file.h"

#include <array>
#include <cstdint>
#include <string>

#include "base/ascii.h"
#include "base/utf.h"
#include "platform/file_snapshot.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "runner/catalogue.h"

namespace zarvane::runner {
namespace {

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Feeds the lines of a file, chunk by chunk, to `onLine`. Stops (dropping the
// line in progress) at a read error or at a line longer than kMaxTaskLineBytes,
// whose number it returns.
template <class OnLine>
std::optional<std::size_t> forEachLine(platform::InputFile& file, OnLine onLine) {
  std::string pending;  // bytes of the line in progress; never more than the limit + chunk
  std::array<std::uint8_t, 16384> chunk;
  std::size_t number = 0;  // of the last line handed on
  for (;;) {
    auto got = file.read(chunk);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    pending.append(reinterpret_cast<const char*>(chunk.data()), *got);
    std::size_t start = 0;
    for (std::size_t newline; (newline = pending.find('\n', start)) != std::string::npos; start = newline + 1) {
      if (newline - start > kMaxTaskLineBytes) return number + 1;
      std::string_view line(pending.data() + start, newline - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      onLine(++number, line);
    }
    pending.erase(0, start);
    if (pending.size() > kMaxTaskLineBytes) return number + 1;
  }
  if (!pending.empty()) {
    std::string_view line(pending);
    if (line.back() == '\r') line.remove_suffix(1);
    onLine(++number, line);
  }
  return std::nullopt;
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar decoded = decodeUtf8(text, pos);
    // An invalid byte decodes as U+FFFD, which is not white space.
    if (!isWhiteSpace(decoded.codePoint)) {
      if (begin == text.size()) begin = pos;
      end = pos + decoded.length;
    }
    pos += decoded.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::expected<std::optional<TaskLine>, UnusedReason> parseTaskLine(std::string_view line) {
  const std::string_view trimmed = trimWhiteSpace(line);
  if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
  if (!isValidUtf8(trimmed)) return std::unexpected(UnusedReason::kNotUtf8);
  // "|" is a single byte that never occurs inside a multi-byte UTF-8 sequence.
  std::array<std::string_view, 5> pieces;  // the fifth, the encryption, may be missing
  std::size_t count = 0;
  std::size_t start = 0;
  while (count < pieces.size()) {
    const std::size_t bar = trimmed.find('|', start);
    pieces[count++] = trimmed.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (count < 4) return std::unexpected(UnusedReason::kFewerThanFour);
  TaskLine parsed{.task = {std::string(trimWhiteSpace(pieces[0])), std::string(trimWhiteSpace(pieces[1])),
                           std::string(trimWhiteSpace(pieces[2])), std::string(trimWhiteSpace(pieces[3]))}};
  const std::string_view encryption = trimWhiteSpace(pieces[4]);
  if (equalsIgnoringAsciiCase(encryption, "agile")) {
    parsed.task.encryption = crypt::Encryption::kAgile;
  } else if (!encryption.empty() && !equalsIgnoringAsciiCase(encryption, "standard")) {
    parsed.unknownEncryption = true;
  }
  return parsed;
}

std::string unusedReasonText(std::string_view lang, UnusedReason reason) {
  switch (reason) {
    case UnusedReason::kNotUtf8: return std::string(lookup(lang, "log-reason-notutf8"));
    case UnusedReason::kFewerThanFour: return std::string(lookup(lang, "log-reason-fields"));
    case UnusedReason::kTooLong:
      return formatMessage(lookup(lang, "log-reason-long"), {std::to_string(kMaxTaskLineBytes)});
  }
  return {};
}

void ensureConfig(std::string_view lang, std::string_view path) {
  if (platform::pathState(path) != platform::PathState::kMissing) return;
  const std::string_view text = lookup(lang, "config");
  // A failure leaves the program without tasks, which the cycles handle.
  if (!platform::writeFile(path, asBytes(text), 0600)) {
    return;
  }
  // The example's task is its last line; its source folder is taken from where the file stands.
  std::string_view last = text.substr(0, text.size() - 1);
  last = last.substr(last.rfind('\n') + 1);
  if (const auto example = parseTaskLine(last); example && *example) {
    const std::string_view folder = path.substr(0, path.size() - platform::baseName(path).size());
    (void)platform::createDirectories(platform::joinPath({folder, (*example)->task.srcDir}));
  }
}

TaskList parseTasks(std::string_view path) {
  TaskList list;
  // Opening a pipe or a device could block the loop, perhaps for ever.
  if (auto snapshot = platform::fileSnapshot(path); snapshot && !snapshot->regular) return list;
  auto file = platform::InputFile::open(path);
  if (!file) return list;
  const std::optional<std::size_t> tooLong = forEachLine(*file, [&](std::size_t number, std::string_view line) {
    auto parsed = parseTaskLine(line);
    if (!parsed) {
      list.unused.push_back({number, parsed.error()});
    } else if (*parsed) {
      list.tasks.push_back({.line = number, .task = std::move((*parsed)->task)});
      if ((*parsed)->unknownEncryption) list.unknownEncryption.push_back(number);
    }
  });
  if (tooLong) list.unused.push_back({*tooLong, UnusedReason::kTooLong});
  return list;
}

std::uint64_t taskFileFingerprint(const TaskList& list) {
  // FNV-1a over each piece, its length first, so that no two lists run together alike.
  std::uint64_t hash = 0xCBF29CE484222325u;
  auto mix = [&hash](std::string_view piece) {
    const std::string length = std::to_string(piece.size()) + ":";
    for (const std::string_view part : {std::string_view(length), piece}) {
      for (const char c : part) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001B3u;
      }
    }
  };
  auto number = [&mix](std::size_t value) { mix(std::to_string(value)); };
  for (const auto& [line, task] : list.tasks) {
    number(line);
    for (const std::string& field : {task.name, task.srcDir, task.destDir, task.password}) mix(field);
    number(static_cast<std::size_t>(task.encryption));
  }
  for (const UnusedLine& line : list.unused) {
    number(line.number);
    number(static_cast<std::size_t>(line.reason));
  }
  for (const std::size_t line : list.unknownEncryption) number(line);
  return hash;
}

std::vector<std::pair<std::size_t, std::size_t>> sharedSourceFolders(const std::vector<ListedTask>& tasks) {
  std::vector<std::pair<std::size_t, std::size_t>> shared;
  for (std::size_t later = 1; later < tasks.size(); ++later) {
    const std::string& folder = tasks[later].task.srcDir;
    if (folder.empty()) continue;
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const std::string& other = tasks[earlier].task.srcDir;
      if (other.empty()) continue;
      if (platform::sameFile(folder, other) || platform::cleanPath(folder) == platform::cleanPath(other)) {
        shared.emplace_back(earlier, later);
        break;
      }
    }
  }
  return shared;
}

}  // namespace zarvane::runner
