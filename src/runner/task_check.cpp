/*
 * Examines the task file and every task in it without locking a workbook, and builds one report
 * with a verdict. checkTasks first makes sure the file exists and opens, then parses it and walks
 * tasks and unused lines together in file order. Checker judges each task's source, destination
 * and password and collects the text, which checkTasks takes once at the end. The verdict is
 * stricter than the tasks alone: an unused line or an empty list also makes the file unusable.
 */
#include "runner/task_check.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>

#include "base/utf.h"
#include "locking/mark_processed.h"
#include "locking/save.h"
#include "platform/fs.h"
#include "platform/output_file.h"
#include "platform/path.h"
#include "runner/catalogue.h"
#include "runner/watch_cycle.h"

namespace zarvane::runner {
namespace {

class Checker {
 public:
  explicit Checker(std::string_view lang) : lang_(lang) {}

  // The task an earlier line gives, whose source folder a task shares.
  struct Earlier {
    std::size_t line;
    // A reference into the parsed list, which must stay alive and unchanged while the task is
    // checked.
    const Task& task;
  };

  // Adds the lines of one task; returns whether it is usable.
  bool task(std::size_t line, const Task& task, const std::optional<Earlier>& sharesSourceWith) {
    // Gathered apart because the task's heading comes first in the report but states the verdict,
    // known only after all the checks.
    std::string details;
    bool usable = source(task, details);
    if (sharesSourceWith) {
      details += say("check-source-shared", {printableLine(task.srcDir), std::to_string(sharesSourceWith->line),
                                             printableLine(sharesSourceWith->task.name)});
      usable = false;
    }
    // The call stands left of && so that it runs even when the task has already failed; the other
    // way round, its lines would be missing from the report.
    usable = destination(task, details) && usable;
    usable = password(task, details) && usable;
    details += say("check-encryption", {encryptionText(taskEncryption(task))});
    report_ += say("check-task", {std::to_string(line), printableLine(task.name),
                                  lookup(lang_, usable ? "check-usable" : "check-unusable")});
    report_ += details;
    return usable;
  }

  void unused(const UnusedLine& line) {
    report_ += say("check-line", {std::to_string(line.number), unusedReasonText(lang_, line.reason)});
  }

  void add(const std::string& line) { report_ += line; }
  std::string say(std::string_view key, std::initializer_list<std::string_view> args) const {
    return formatMessage(lookup(lang_, key), args) + "\n";
  }
  // Moves the report out, so it has to be the last call on the checker.
  std::string take() { return std::move(report_); }

 private:
  // Only a folder that cannot be listed makes the source unusable; long names and failing renames
  // add lines but still return true.
  bool source(const Task& task, std::string& out) const {
    const platform::DirListing listing = platform::listDirectory(task.srcDir);
    const std::string shown = printableLine(task.srcDir);
    if (listing.error) {
      out += say("check-source-bad", {shown, listing.error->message()});
      return false;
    }
    std::size_t waiting = 0;
    // Kept aside so that these warnings follow the line with the count, which is complete only
    // after the loop.
    std::string tooLong;
    const std::size_t longest = platform::longestName(task.srcDir);
    for (const platform::DirEntry& entry : listing.entries) {
      if (entry.isDirectory || !isCandidate(entry.name)) continue;
      ++waiting;
      // The length tested is that of the name processedPath gives, not of the present one, so a
      // name that fits now can still be reported. With a limit of 255, a processed name of 255
      // passes and one of 256 is reported.
      const std::string processed = locking::processedPath(entry.name, 1);
      if (platform::nameLength(processed) > longest) {
        tooLong += say("check-name-long", {printableLine(entry.name), printableLine(processed)});
      }
    }
    out += say("check-source-ok", {shown, std::to_string(waiting)});
    // Warnings: workbooks would still be locked, though then reported as failed.
    if (Status renames = platform::checkRenamesWithin(task.srcDir); !renames) {
      out += say("check-source-rename", {renames.error().message()});
    }
    out += tooLong;
    return true;
  }

  bool destination(const Task& task, std::string& out) const {
    const std::string shown = printableLine(task.destDir);
    // Writes the reason and gives false, so that each refusal below is a single return. The reason
    // may view a temporary string, which lives until the call ends.
    auto bad = [&](std::string_view reason) {
      out += say("check-dest-bad", {shown, reason});
      return false;
    };
    if (task.destDir.empty()) return bad(lookup(lang_, "check-no-folder"));
    switch (platform::pathState(task.destDir)) {
      case platform::PathState::kExists: {
        if (!isFolder(task.destDir)) return bad(formatMessage(lookup(lang_, "check-not-folder"), {shown}));
        if (platform::sameFile(task.srcDir, task.destDir)) return bad(lookup(lang_, "check-same-folder"));
        if (Status writable = probe(task.destDir); !writable) return bad(writable.error().message());
        out += say("check-dest-ok", {shown});
        return true;
      }
      case platform::PathState::kMissing: {
        // The folder is not created here; whether it could be is judged by the closest folder
        // above it.
        const std::string parent = nearestExistingParent(task.destDir);
        const std::string parentShown = printableLine(parent);
        if (!isFolder(parent)) return bad(formatMessage(lookup(lang_, "check-not-folder"), {parentShown}));
        if (Status writable = probe(parent); !writable) return bad(writable.error().message());
        out += say("check-dest-new", {shown, parentShown});
        return true;
      }
      case platform::PathState::kUnknown: break;
    }
    // The state could not be told, so the folder is listed just to get an error text to show. The
    // destination is refused even if the listing succeeds.
    const platform::DirListing listing = platform::listDirectory(task.destDir);
    return bad(listing.error ? listing.error->message() : std::string(lookup(lang_, "check-no-folder")));
  }

  bool password(const Task& task, std::string& out) const {
    if (task.password.empty()) {
      out += say("check-password-none", {});
      return true;
    }
    // Counts UTF-16 code units, not characters: a character outside the Basic Multilingual Plane
    // counts as two. The report shows this number and never the password itself.
    const std::string units = std::to_string(utf8ToUtf16(task.password).size());
    // The same test the encryption makes: 1 to 255 UTF-16 code units.
    if (!locking::checkPassword(task.password)) {
      out += say("check-password-long", {units});
      return false;
    }
    out += say("check-password", {units});
    return true;
  }

  std::string_view encryptionText(Encryption encryption) const {
    switch (encryption) {
      case Encryption::kStandard: return lookup(lang_, "check-enc-standard");
      case Encryption::kAgile: return lookup(lang_, "check-enc-agile");
      case Encryption::kNone: break;
    }
    return lookup(lang_, "check-enc-none");
  }

  // The error_code overload makes a failed lookup count as "not a folder" instead of throwing.
  static bool isFolder(std::string_view path) {
    std::error_code ec;
    return std::filesystem::is_directory(platform::toPath(path), ec);
  }

  // The nearest parent of a missing path that exists (or whose state cannot
  // be told); "." for a relative path none of whose parents exist.
  static std::string nearestExistingParent(std::string_view path) {
    // For "a/b/c" where only "a" exists, "a/b" is found missing and "a" is returned. For a lone
    // "c" the parent path is empty, which gives ".".
    std::filesystem::path parent = platform::toPath(path);
    for (;;) {
      const std::filesystem::path up = parent.parent_path();
      // A root is its own parent, so without this stop a missing drive would keep the loop going
      // forever.
      if (up.empty() || up == parent) return up.empty() ? "." : platform::fromPath(up);
      parent = up;
      if (platform::pathState(platform::fromPath(parent)) != platform::PathState::kMissing) {
        return platform::fromPath(parent);
      }
    }
  }

  // Whether a file can be created in the folder: a temporary output file,
  // removed at once (never committed).
  static Status probe(std::string_view folder) {
    std::string inside(folder);
    // The separator makes the path point inside the folder: "out" becomes "out/" or "out\",
    // depending on the platform.
    inside.push_back(platform::kSeparator);
    Result<platform::OutputFile> file = platform::OutputFile::create(inside, 0600);
    if (!file) return fail(file.error());
    return {};
  }

  std::string_view lang_;
  std::string report_;
};

}  // namespace

// An empty password wins over the encryption named in the task: kAgile without a password gives
// kNone.
Encryption taskEncryption(const Task& task) {
  if (task.password.empty()) return Encryption::kNone;
  return task.encryption == crypt::Encryption::kAgile ? Encryption::kAgile : Encryption::kStandard;
}

CheckResult checkTasks(std::string_view lang, std::string_view taskFile) {
  Checker checker(lang);
  const std::string fileShown = printableLine(platform::baseName(taskFile));
  if (platform::pathState(taskFile) != platform::PathState::kExists) {
    return {.report = checker.say("check-no-file", {fileShown}), .usable = false};
  }
  // Opened only to learn whether it can be read and, if not, why; the parsing below reads the file
  // by its name.
  if (Result<platform::InputFile> readable = platform::InputFile::open(taskFile); !readable) {
    return {.report = std::string(kProgramName) + ": " + readable.error().message() + "\n", .usable = false};
  }
  // The file holds the passwords in plain text; where its permissions cannot
  // be read, nothing is said of them.
  if (const Result<bool> open = platform::othersMayRead(taskFile); open && *open) {
    checker.add(checker.say("check-file-open", {fileShown}));
  }
  const TaskList list = parseTasks(taskFile);
  // Indexed by task: the pair (0, 2) makes the third task name the first as the earlier user of
  // its folder, while the first keeps an empty entry and is not blamed.
  std::vector<std::optional<std::size_t>> sharesSourceWith(list.tasks.size());
  for (const auto& [earlier, later] : sharedSourceFolders(list.tasks)) sharesSourceWith[later] = earlier;
  std::size_t usable = 0;
  std::size_t next = 0;  // the next unused line to report, in file order with the tasks
  for (std::size_t i = 0; i < list.tasks.size(); ++i) {
    const ListedTask& listed = list.tasks[i];
    for (; next < list.unused.size() && list.unused[next].number < listed.line; ++next) {
      checker.unused(list.unused[next]);
    }
    std::optional<Checker::Earlier> earlier;
    if (const auto j = sharesSourceWith[i]) earlier.emplace(Checker::Earlier{list.tasks[*j].line, list.tasks[*j].task});
    if (checker.task(listed.line, listed.task, earlier)) ++usable;
  }
  // Also reports every unused line when the file holds no task at all.
  for (; next < list.unused.size(); ++next) checker.unused(list.unused[next]);
  checker.add(checker.say("check-summary", {fileShown, std::to_string(usable), std::to_string(list.tasks.size()),
                                            std::to_string(list.unused.size())}));
  return {.report = checker.take(),
          .usable = !list.tasks.empty() && usable == list.tasks.size() && list.unused.empty()};
}

}  // namespace zarvane::runner
