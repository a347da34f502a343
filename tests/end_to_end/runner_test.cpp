// Starts the real program in a temporary folder, as a user would, and watches
// what it prints and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "runner/catalogue.h"
#include "runner/options.h"
#include "runner/status.h"
#include "runner/watch_cycle.h"
#include "support/child_process.h"
#include "support/fixture.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/zip_inspect.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarvane::runner {
namespace {

using namespace std::chrono_literals;
using namespace zarvane::testing;

// What the program prints for a command line of one argument it does not know.
Options misuse(std::string argument) {
  Options options;
  options.request = Request::kMisuse;
  options.misuse = Misuse::kUnknown;
  options.argument = std::move(argument);
  return options;
}

std::optional<ChildProcess> startProgram(const std::string& workDir, const std::string& lang) {
  return zarvane::testing::startProgram(programPath(), workDir, {{"LANG", lang}});
}

class EndToEndTest : public ::testing::Test {
 protected:
  bool exists(std::string_view relative) const { return zarvane::testing::exists(dir_, relative); }

  TempDir dir_{"e2e"};
};

TEST_F(EndToEndTest, FirstStartInEnglishAndChinese) {
  struct Case {
    const char* lang;
    const char* code;
  };
  for (const Case& c : {Case{"en_US.UTF-8", "en"}, Case{"zh_CN.UTF-8", "zh"}}) {
    SCOPED_TRACE(c.lang);
    TempDir dir("e2e");
    std::optional<ChildProcess> started = startProgram(dir.path(), c.lang);
    ASSERT_TRUE(started);
    ChildProcess& child = *started;
    // No task has anything to do (./input is empty), so the first cycle ends
    // on the idle text. Standard output is a pipe: lines, no redraw.
    const std::string idle = formatStatusRecord(lookup(c.code, "scan"));
    const std::string& output =
        child.readUntil([&](std::string_view out) { return out.find(idle) != std::string_view::npos; }, kPatience);
    EXPECT_TRUE(child.running());
    child.kill();

    EXPECT_EQ(output.rfind(bannerLine(c.code), 0), 0u) << output;
    EXPECT_NE(output.find(idle), std::string::npos) << output;
    EXPECT_EQ(output.find('\r'), std::string::npos) << "no redraw where there is no console";
    EXPECT_EQ(dir.read("tasks.txt"), lookup(c.code, "config"));
    EXPECT_EQ(platform::pathState(dir.at("output")), platform::PathState::kExists);
    // The example's source folder is there to drop workbooks into.
    EXPECT_EQ(platform::pathState(dir.at("input")), platform::PathState::kExists);
  }
}

// A flag is answered at once, in the language LANG chooses, and the folder is
// left as it was: no task file, no log, no output folder.
TEST_F(EndToEndTest, FlagsAreAnsweredWithoutStartingTheCycles) {
  struct Case {
    std::vector<std::string> arguments;
    const char* lang;
    int exitCode;
    std::string output;
    std::string errors;
  };
  const Case cases[] = {
      {{"--version"}, "en_US.UTF-8", kExitDone, versionLine(kVersion), ""},
      {{"--version"}, "zh_CN.UTF-8", kExitDone, versionLine(kVersion), ""},
      {{"--help"}, "en_US.UTF-8", kExitDone, usageText("en"), ""},
      {{"--help"}, "zh_CN.UTF-8", kExitDone, usageText("zh"), ""},
      {{"--help", "--version"}, "", kExitDone, usageText("en"), ""},
      // --lang wins over LANG, whichever way.
      {{"--lang", "zh", "--help"}, "en_US.UTF-8", kExitDone, usageText("zh"), ""},
      {{"--help", "--lang", "en"}, "zh_CN.UTF-8", kExitDone, usageText("en"), ""},
      {{"--lang", "fr", "--once"},
       "en_US.UTF-8",
       kExitMisuse,
       "",
       misuseText("en", parseOptions(std::vector<std::string>{"--lang", "fr"}))},
      {{"--bogus"}, "en_US.UTF-8", kExitMisuse, "", misuseText("en", misuse("--bogus"))},
      {{"--version", "now"}, "zh_CN.UTF-8", kExitMisuse, "", misuseText("zh", misuse("now"))},
      {{"--VERSION"}, "en_US.UTF-8", kExitMisuse, "", misuseText("en", misuse("--VERSION"))},
      {{"-h"}, "en_US.UTF-8", kExitMisuse, "", misuseText("en", misuse("-h"))},
      {{""}, "en_US.UTF-8", kExitMisuse, "", misuseText("en", misuse(""))},
      // Read as Unicode on Windows too: through the ANSI code page the
      // characters would come back as question marks.
      {{"--版本 ✓ \"q\" \\"}, "zh_CN.UTF-8", kExitMisuse, "", misuseText("zh", misuse("--版本 ✓ \"q\" \\"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " (" + std::to_string(c.arguments.size()) + " arguments), LANG=" + c.lang);
    TempDir dir("e2e-flags");
    auto ended = ChildProcess::run(programPath(), c.arguments, dir.path(), {{"LANG", c.lang}}, kPatience);
    ASSERT_TRUE(ended) << ended.error().message();
    EXPECT_EQ(ended->exitCode, c.exitCode);
    EXPECT_EQ(ended->output, c.output);
    EXPECT_EQ(ended->errors, c.errors);
    EXPECT_TRUE(std::filesystem::is_empty(platform::toPath(dir.path())));
  }
}

// What the spreadsheet program keeps beside a workbook it has open: 165 bytes,
// the user's name in them, under the workbook's name with "~$" in front.
std::string ownerFile(std::string_view user) {
  std::string bytes(1, static_cast<char>(user.size()));
  bytes.append(user);
  bytes.resize(165, ' ');
  return bytes;
}

// A workbook that fails for its bytes is said once: over later cycles the
// output where no console is grows no more. The owner file beside it is no
// workbook at all.
TEST_F(EndToEndTest, WorkbookThatCannotBeLockedIsReportedOnceAndKept) {
  dir_.write("tasks.txt", "t | in | out | pw\n");
  dir_.write("in/broken.xlsx", "not a workbook");
  dir_.write("in/~$broken.xlsx", ownerFile("Alice"));
  std::optional<ChildProcess> started = startProgram(dir_.path(), "en_US.UTF-8");
  ASSERT_TRUE(started);
  ChildProcess& child = *started;
  const std::string failed =
      formatStatusRecord(formatMessage(lookup("en", "fail"), {"broken.xlsx", "zip: not a valid zip file"}));
  const std::string atFailure =
      child.readUntil([&](std::string_view out) { return out.find(failed) != std::string_view::npos; }, kPatience);
  // Two more cycles, each of which shows the failure again on a console.
  const std::string& output = child.readUntil([](std::string_view) { return false; }, 2 * kCyclePause + 1s);
  EXPECT_TRUE(child.running());
  child.kill();
  EXPECT_TRUE(atFailure.ends_with(formatStatusRecord(formatMessage(lookup("en", "proc"), {"broken.xlsx"})) + failed))
      << atFailure;
  EXPECT_EQ(output, atFailure);
  EXPECT_EQ(dir_.read("in/broken.xlsx"), "not a workbook");
  EXPECT_EQ(dir_.read("in/~$broken.xlsx"), ownerFile("Alice"));
  EXPECT_TRUE(exists("out"));
  EXPECT_EQ(dir_.read("tasks.txt"), "t | in | out | pw\n");
}

TEST_F(EndToEndTest, GarbageTaskFileKeepsTheProgramRunning) {
  dir_.write("tasks.txt", std::string("\xFF\xFE\0\x01|\x80\n\n|||\n#|a|b|c", 17));
  std::optional<ChildProcess> started = startProgram(dir_.path(), "");
  ASSERT_TRUE(started);
  ChildProcess& child = *started;
  // Line 1 is not UTF-8 (a file in UTF-16 reads like this); the others hold no task.
  const std::string problem = formatStatusRecord(formatMessage(lookup("en", "notutf8"), {"tasks.txt", "1"}));
  const std::string& output =
      child.readUntil([&](std::string_view out) { return out.find(problem) != std::string_view::npos; }, kPatience);
  EXPECT_NE(output.find(problem), std::string::npos) << output;
  EXPECT_TRUE(child.running());
}

TEST_F(EndToEndTest, TaskFileSavedInGbkLocksNothingWithItAndSaysWhy) {
  // Saved by an older editor in the ANSI code page of Chinese Windows: a comment
  // and the task 财务 with the password 中文密码, in GBK; then a task in ASCII.
  const std::string password = "\xD6\xD0\xCE\xC4\xC3\xDC\xC2\xEB";
  dir_.write("tasks.txt", "# \xC8\xCE\xCE\xF1 | in | out | pw\r\n\xB2\xC6\xCE\xF1 | in | out | " + password +
                              "\r\nplain | in2 | out2 | Kite847\r\n");
  const std::string budget = fixtureText("workbook/basic.xlsx");
  dir_.write("in/Budget.xlsx", budget);
  dir_.write("in2/Other.xlsx", budget);
  std::optional<ChildProcess> started = startProgram(dir_.path(), "zh_CN.UTF-8");
  ASSERT_TRUE(started);
  ChildProcess& child = *started;
  const std::string problem = formatStatusRecord(formatMessage(lookup("zh", "notutf8"), {"tasks.txt", "2"}));
  const std::string& output = child.readUntil(
      [&](std::string_view out) {
        return out.find(problem) != std::string_view::npos && exists("in2/Other.xlsx.processed");
      },
      kPatience);
  EXPECT_TRUE(child.running());
  child.kill();

  EXPECT_NE(output.find(problem), std::string::npos) << output;
  EXPECT_TRUE(exists("out2/Other.xlsx"));  // the other task went on
  EXPECT_EQ(dir_.read("in/Budget.xlsx"), budget);
  EXPECT_FALSE(exists("out"));
  for (const std::string& secret : {password, std::string("Kite847")}) {
    EXPECT_EQ(output.find(secret), std::string::npos);
  }
}

TEST_F(EndToEndTest, WorkbookWrittenSlowlyIsConvertedOnceWhenComplete) {
  dir_.write("tasks.txt", "t | in | out |\n");  // no password: outputs compared as they are
  const std::string xls = fixtureText("legacy/xlwt-mixed.xls");
  dir_.write("in/Whole.xls", xls);
  std::optional<ChildProcess> started = startProgram(dir_.path(), "en_US.UTF-8");
  ASSERT_TRUE(started);
  ChildProcess& child = *started;

  // Written a piece a second over more than two cycles, as a slow copy would.
  {
    std::ofstream slow(platform::toPath(dir_.at("in/Slow.xls")), std::ios::binary);
    ASSERT_TRUE(slow.good());
    constexpr std::size_t kPieces = 12;
    for (std::size_t i = 0; i < kPieces; ++i) {
      const std::size_t begin = xls.size() * i / kPieces;
      const std::size_t end = xls.size() * (i + 1) / kPieces;
      slow.write(xls.data() + begin, static_cast<std::streamsize>(end - begin));
      slow.flush();
      ASSERT_TRUE(slow.good());
      std::this_thread::sleep_for(1s);
    }
  }
  const std::string& output = child.readUntil(
      [&](std::string_view) { return exists("in/Slow.xls.processed") && exists("in/Whole.xls.processed"); }, kPatience);
  EXPECT_TRUE(child.running());
  child.kill();

  EXPECT_EQ(output.find("Failed [Slow.xls]"), std::string::npos) << output;
  EXPECT_EQ(dir_.read("in/Slow.xls.processed"), xls);
  const std::string whole = dir_.read("out/Whole.xlsx");
  const std::string slow = dir_.read("out/Slow.xlsx");
  const zarvane::testing::ZipView wholeView =
      zarvane::testing::inspectZip(ByteView(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()));
  const zarvane::testing::ZipView slowView =
      zarvane::testing::inspectZip(ByteView(reinterpret_cast<const std::uint8_t*>(slow.data()), slow.size()));
  ASSERT_TRUE(wholeView.ok);
  ASSERT_TRUE(slowView.ok);
  ASSERT_EQ(slowView.entries.size(), wholeView.entries.size());
  for (const auto& entry : wholeView.entries) {
    if (entry.name.starts_with("docProps/")) continue;  // times of the conversion
    const auto* twin = slowView.find(entry.name);
    ASSERT_NE(twin, nullptr) << entry.name;
    EXPECT_EQ(twin->data, entry.data) << entry.name;
  }
}

// The log of a night: a workbook locked, one converted, one refused for its
// bytes over several cycles and then replaced by a good one.
TEST_F(EndToEndTest, LogRecordsEachWorkbookOnceInTheConsolesLanguage) {
  const std::string password = "Kite密码847";
  dir_.write("tasks.txt", "财务 | in | out | " + password + "\n短 | in\n");
  const std::string budget = fixtureText("workbook/basic.xlsx");
  dir_.write("in/预算.xlsx", budget);
  dir_.write("in/Old.xls", fixtureText("legacy/xlwt-mixed.xls"));
  dir_.write("in/Bad.xlsx", "not a workbook");
  std::optional<ChildProcess> started = startProgram(dir_.path(), "zh_CN.UTF-8");
  ASSERT_TRUE(started);
  ChildProcess& child = *started;
  auto logHas = [&](std::string_view text) {
    return exists("zarvane.log") && dir_.read("zarvane.log").find(text) != std::string::npos;
  };
  child.readUntil(
      [&](std::string_view) {
        return exists("in/预算.xlsx.processed") && exists("in/Old.xls.processed") && logHas("Bad.xlsx");
      },
      kPatience);
  // Two more cycles over the unchanged bad file, then a good one in its place.
  std::this_thread::sleep_for(2 * std::chrono::seconds(6));
  dir_.write("in/Bad.xlsx", budget);
  child.readUntil([&](std::string_view) { return exists("in/Bad.xlsx.processed") && logHas("此前失败"); }, kPatience);
  EXPECT_TRUE(child.running());
  child.kill();

  const std::string log = dir_.read("zarvane.log");
  EXPECT_TRUE(isValidUtf8(log));
  EXPECT_EQ(log.find(password), std::string::npos) << log;
  EXPECT_EQ(log.find("Kite"), std::string::npos) << log;
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(log.substr(start, end - start));
  }
  auto linesWith = [&](std::initializer_list<std::string> parts) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      bool all = true;
      for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
      if (all) found.push_back(line);
    }
    return found;
  };
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("启动 zarvane v" + std::string(kVersion)), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find("任务数: 1"), std::string::npos) << lines.front();
  EXPECT_EQ(linesWith({"任务文件: 第 2 行未使用"}).size(), 1u) << log;

  const std::string in = "in";
  const std::string out = "out";
  const std::string budgetSize = std::to_string(budget.size());
  EXPECT_EQ(linesWith({"已加密 | 任务: 财务 | 源文件: " + platform::joinPath({in, "预算.xlsx"}),
                       "输出: " + platform::joinPath({out, "预算.xlsx"}), "大小: " + budgetSize + " 字节",
                       "源文件改名为: " + platform::joinPath({in, "预算.xlsx.processed"})})
                .size(),
            1u)
      << log;
  EXPECT_EQ(linesWith({"已转换并加密 | 任务: 财务 | 源文件: " + platform::joinPath({in, "Old.xls"}),
                       "输出: " + platform::joinPath({out, "Old.xlsx"}),
                       "源文件改名为: " + platform::joinPath({in, "Old.xls.processed"})})
                .size(),
            1u)
      << log;
  EXPECT_EQ(linesWith({"失败 | 任务: 财务 | 源文件: " + platform::joinPath({in, "Bad.xlsx"}), "大小: 14 字节",
                       "原因: zip: not a valid zip file"})
                .size(),
            1u)
      << log;
  EXPECT_EQ(
      linesWith({"已加密 | 任务: 财务 | 源文件: " + platform::joinPath({in, "Bad.xlsx"}), "此前失败 1 次"}).size(), 1u)
      << log;
  EXPECT_EQ(linesWith({"Bad.xlsx"}).size(), 2u) << log;
}

// The lines of the log, without their time.
std::vector<std::string> logEvents(const TempDir& dir) {
  std::vector<std::string> events;
  const std::string log = dir.read("zarvane.log");
  for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = log.substr(start, end - start);
    const std::size_t bar = line.find(" | ");
    events.push_back(bar == std::string::npos ? line : line.substr(bar + 3));
  }
  return events;
}

// A second program started in the folder of a running one goes away and
// leaves the first alone.
TEST_F(EndToEndTest, SecondProgramInTheSameFolderIsTurnedAway) {
  std::optional<ChildProcess> started = startProgram(dir_.path(), "en_US.UTF-8");
  ASSERT_TRUE(started);
  ChildProcess& first = *started;
  const std::string idle = formatStatusRecord(lookup("en", "scan"));
  first.readUntil([&](std::string_view out) { return out.find(idle) != std::string_view::npos; }, kPatience);
  for (const auto& [lang, code] : {std::pair{"en_US.UTF-8", "en"}, std::pair{"zh_CN.UTF-8", "zh"}}) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--once"}}) {
      SCOPED_TRACE(std::string(lang) + " " + std::to_string(arguments.size()));
      auto second = ChildProcess::run(programPath(), arguments, dir_.path(), {{"LANG", lang}}, kPatience);
      ASSERT_TRUE(second) << second.error().message();
      EXPECT_EQ(second->exitCode, kExitFailed);
      EXPECT_EQ(second->output, "");
      EXPECT_EQ(second->errors, "zarvane: " + std::string(lookup(code, "already-running")) + "\n");
    }
  }
  EXPECT_TRUE(first.running());
  // The log is the first one's alone: its start and nothing of the others.
  const std::vector<std::string> events = logEvents(dir_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rfind("started zarvane", 0), 0u) << events[0];
  first.kill();
  // A killed program keeps no one out (the example task's source folder made, so that it has work).
  dir_.write("input/notes.txt", "x");
  auto next = ChildProcess::run(programPath(), {"--once"}, dir_.path(), {{"LANG", "en_US.UTF-8"}}, kPatience);
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ(next->exitCode, kExitDone) << next->errors;
}

// --once over each task's folder: the exit code tells how it went, and a
// source folder that cannot be read is named on standard error; the workbooks
// written just before are waited for, not skipped; no example task file is
// written.
TEST_F(EndToEndTest, OnceRunsOneCycleAndTellsHowItWent) {
  const std::string budget = fixtureText("workbook/basic.xlsx");
  struct Case {
    const char* name;
    std::string tasks;  // empty: no task file
    std::vector<std::pair<std::string, std::string>> files;
    int exitCode;
    std::string errors = "";  // how standard error begins
  };
  const std::string nowhere = "the source folder nowhere cannot be read: open nowhere: ";
  const std::string noTask = "zarvane: no task in tasks.txt could be used\n";
  const Case cases[] = {
      {"all locked", "t | in | out | pw\n", {{"in/a.xlsx", budget}, {"in/b.xlsx", budget}}, 0},
      {"nothing to do", "t | in | out | pw\n", {{"in/notes.txt", "x"}}, 0},
      {"one failed", "t | in | out | pw\n", {{"in/a.xlsx", budget}, {"in/bad.xlsx", "not a workbook"}}, 1},
      {"owner file beside its workbook",
       "t | in | out | pw\n",
       {{"in/a.xlsx", budget}, {"in/~$a.xlsx", ownerFile("Bob")}},
       0},
      {"a source folder missing",
       "t | in | out | pw\nu | nowhere | out2 | pw\n",
       {{"in/a.xlsx", budget}},
       1,
       "task u: " + nowhere},
      {"no task file", "", {}, 2, noTask},
      {"no usable task", "# nothing\nshort | line\n", {}, 2, noTask},
      {"no source folder", "t | nowhere | out | pw\n", {}, 2, "task t: " + nowhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("e2e-once");
    if (!c.tasks.empty()) dir.write("tasks.txt", c.tasks);
    for (const auto& [path, content] : c.files) dir.write(path, content);
    auto ended = ChildProcess::run(programPath(), {"--once"}, dir.path(), {{"LANG", "en_US.UTF-8"}}, kPatience);
    ASSERT_TRUE(ended) << ended.error().message();
    EXPECT_EQ(ended->exitCode, c.exitCode) << ended->output << ended->errors;
    EXPECT_EQ(ended->output.rfind(bannerLine("en"), 0), 0u) << ended->output;
    EXPECT_EQ(ended->output.find('\r'), std::string::npos);
    EXPECT_TRUE(ended->errors.starts_with(c.errors)) << ended->errors;
    EXPECT_EQ(ended->errors.empty(), c.errors.empty()) << ended->errors;
    if (c.exitCode == 2) {
      EXPECT_TRUE(ended->errors.ends_with(noTask)) << ended->errors;
    }
    if (c.tasks.empty()) {
      EXPECT_EQ(platform::pathState(dir.at("tasks.txt")), platform::PathState::kMissing);
    }
    for (const auto& [path, content] : c.files) {
      if (!path.ends_with(".xlsx") || path.starts_with("in/~$")) continue;
      const bool locked = content == budget;
      EXPECT_EQ(platform::pathState(dir.at(path + ".processed")) == platform::PathState::kExists, locked) << path;
    }
    const std::vector<std::string> events = logEvents(dir);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), lookup("en", "log-stopped"));
  }
}

// --folder: the run takes place there, whatever the current folder.
TEST_F(EndToEndTest, FolderFlagWorksInThatFolder) {
  TempDir elsewhere("e2e-folder");
  dir_.write("tasks.txt", "t | in | out | pw\n");
  dir_.write("in/a.xlsx", fixtureText("workbook/basic.xlsx"));
  auto ended = ChildProcess::run(programPath(), {"--folder", dir_.path(), "--once"}, elsewhere.path(),
                                 {{"LANG", "en_US.UTF-8"}}, kPatience);
  ASSERT_TRUE(ended) << ended.error().message();
  EXPECT_EQ(ended->exitCode, kExitDone) << ended->output << ended->errors;
  EXPECT_TRUE(exists("in/a.xlsx.processed"));
  EXPECT_TRUE(exists("out/a.xlsx"));
  EXPECT_TRUE(exists("zarvane.log"));
  EXPECT_TRUE(std::filesystem::is_empty(platform::toPath(elsewhere.path())));

  auto missing = ChildProcess::run(programPath(), {"--check", "--folder", dir_.at("nowhere")}, elsewhere.path(),
                                   {{"LANG", "en_US.UTF-8"}}, kPatience);
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_EQ(missing->exitCode, kExitFailed);
  EXPECT_NE(missing->errors.find("nowhere"), std::string::npos) << missing->errors;
}

// --check reports each task and changes nothing.
TEST_F(EndToEndTest, CheckReportsEachTaskAndChangesNothing) {
  struct Case {
    const char* name;
    std::string tasks;  // empty: no task file
    int exitCode;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"usable",
       "t | in | out/new | Kite847\nplain | in2 | out |\n",
       0,
       {"line 1: task t: usable", "source folder in: readable, 1 workbooks waiting", "password: 7 characters",
        "line 2: task plain: usable", "encryption: none", "2 of 2 tasks usable, 0 lines not used"}},
      // The second would get only what the first fails on.
      {"two tasks on one folder",
       "t | in | out | pw\nu | ./in/ | out2 | pw\n",
       1,
       {"line 1: task t: usable", "line 2: task u: NOT usable",
        "source folder ./in/: the same folder as line 1's (task t)", "1 of 2 tasks usable"}},
      {"source missing",
       "t | nowhere | out | pw\n",
       1,
       {"task t: NOT usable", "source folder nowhere: cannot be read"}},
      {"same folder", "t | in | in | pw\n", 1, {"it is the source folder"}},
      {"password too long",
       "t | in | out | " + std::string(256, 'p') + "\n",
       1,
       {"password: 256 characters (UTF-16 code units): more than the 255 allowed"}},
      {"unused line", "t | in | out | pw\nshort\n", 1, {"line 2: not used: fewer than four fields"}},
      {"no task file", "", 1, {"tasks.txt: not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("e2e-check");
    dir.write("in/a.xlsx", "x");
    dir.write("in/~$a.xlsx", ownerFile("Alice"));  // no workbook: not waiting
    (void)platform::createDirectories(dir.at("in2"));
    if (!c.tasks.empty()) dir.write("tasks.txt", c.tasks);
    auto ended = ChildProcess::run(programPath(), {"--check"}, dir.path(), {{"LANG", "en_US.UTF-8"}}, kPatience);
    ASSERT_TRUE(ended) << ended.error().message();
    EXPECT_EQ(ended->exitCode, c.exitCode) << ended->output << ended->errors;
    for (const std::string& text : c.said) EXPECT_NE(ended->output.find(text), std::string::npos) << ended->output;
    EXPECT_EQ(ended->output.find("Kite847"), std::string::npos);
    // Nothing was created: no destination, no log, no example, no lock, no probe left.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(platform::toPath(dir.path()))) {
      names.push_back(platform::fromPath(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"in", "in2"};
    if (!c.tasks.empty()) expected.push_back("tasks.txt");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(dir.read("in/a.xlsx"), "x");
  }
}

#ifndef _WIN32
// The task file holds the passwords: --check warns while others may read it,
// and the warning alone changes nothing of the answer.
TEST_F(EndToEndTest, CheckWarnsOfATaskFileOthersMayRead) {
  (void)platform::createDirectories(dir_.at("in"));
  const std::string tasks = dir_.write("tasks.txt", "t | in | out | Kite847\n");
  for (const mode_t mode : {0644, 0640, 0604, 0600, 0400}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(tasks.c_str(), mode), 0);
    auto ended = ChildProcess::run(programPath(), {"--check"}, dir_.path(), {{"LANG", "en_US.UTF-8"}}, kPatience);
    ASSERT_TRUE(ended) << ended.error().message();
    EXPECT_EQ(ended->exitCode, kExitDone) << ended->output;
    const bool warned = ended->output.starts_with(
        "warning: tasks.txt holds the tasks' passwords in plain text, and other users of this computer can read it");
    EXPECT_EQ(warned, (mode & 044) != 0) << ended->output;
  }
}

// Output to a pipe over idle cycles grows by nothing; a termination signal
// while idle ends the program at once with "stopped" in the log and exit 0.
TEST_F(EndToEndTest, IdleOutputStaysPutAndATerminationStopsCleanly) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TempDir dir("e2e-stop");
    std::optional<ChildProcess> started = startProgram(dir.path(), "en_US.UTF-8");
    ASSERT_TRUE(started);
    ChildProcess& child = *started;
    const std::string idle = formatStatusRecord(lookup("en", "scan"));
    child.readUntil([&](std::string_view out) { return out.find(idle) != std::string_view::npos; }, kPatience);
    // Two more cycles, each of which would have redrawn the line ten times.
    child.readUntil([](std::string_view) { return false; }, 2 * kCyclePause);
    const std::optional<int> exitCode = child.signalAndWait(signal, kPatience);
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, kExitDone);
    EXPECT_EQ(child.output(), bannerLine("en") + idle);
    const std::vector<std::string> events = logEvents(dir);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], lookup("en", "log-stopped"));
  }
}

// A stop while workbooks are being locked finishes the one in hand: every
// source is either locked whole and renamed, or untouched with no output; no
// temporary file is left behind.
TEST_F(EndToEndTest, StopWhileLockingLeavesEachWorkbookWholeOrUntouched) {
  const std::string budget = fixtureText("runner/demo/Budget \xE9\xA2\x84\xE7\xAE\x97.xlsx");
  constexpr int kWorkbooks = 40;
  dir_.write("tasks.txt", "t | in | out | Kite847\n");
  for (int i = 0; i < kWorkbooks; ++i) dir_.write("in/w" + std::to_string(i) + ".xlsx", budget);
  // Older than the 2-second rest, so the first cycle takes them.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  std::optional<ChildProcess> started = startProgram(dir_.path(), "en_US.UTF-8");
  ASSERT_TRUE(started);
  ChildProcess& child = *started;
  child.readUntil([](std::string_view out) { return out.find("[Status] Processing [") != std::string_view::npos; },
                  kPatience);
  const std::optional<int> exitCode = child.signalAndWait(SIGTERM, kPatience);
  ASSERT_TRUE(exitCode);
  EXPECT_EQ(*exitCode, kExitDone);
  int locked = 0;
  for (int i = 0; i < kWorkbooks; ++i) {
    const std::string name = "w" + std::to_string(i) + ".xlsx";
    const bool renamed = exists("in/" + name + ".processed");
    EXPECT_EQ(exists("out/" + name), renamed) << name;
    EXPECT_NE(exists("in/" + name), renamed) << name;
    if (renamed) {
      ++locked;
      EXPECT_EQ(dir_.read("in/" + name + ".processed"), budget);
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(platform::toPath(dir_.at("out")))) {
    EXPECT_FALSE(platform::fromPath(entry.path().filename()).ends_with(".tmp")) << entry.path();
  }
  const std::vector<std::string> events = logEvents(dir_);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), lookup("en", "log-stopped"));
  EXPECT_EQ(static_cast<int>(events.size()), locked + 2);  // started, one line each, stopped
}
#endif

// Keeps the program from renaming its sources, as a share that lets it read
// them but not rename them would. On POSIX the program runs as a user whom
// permissions bind (root passes them all), in a working folder of that user's,
// and the source folder is root's: readable, not writable. On Windows a handle
// that shares no deletion holds each source open, as another program would.
class RenameRefusal {
 public:
  explicit RenameRefusal(const TempDir& dir) : dir_(dir), user_(ChildProcess::boundUser()) {
#ifndef _WIN32
    if (user_) ready_ = ::chown(dir.path().c_str(), user_->uid, user_->gid) == 0;
    // The build folder may be one that user cannot enter (a clone in a
    // folder of root's alone): the user runs a copy in its working folder.
    if (ready_) {
      program_ = dir.at("zarvane-as-user");
      std::error_code error;
      EXPECT_TRUE(std::filesystem::copy_file(programPath(), program_, error) && ::chmod(program_.c_str(), 0755) == 0)
          << "the program copied for the test's user: " << error.message();
    }
#else
    ready_ = true;
#endif
  }
  RenameRefusal(const RenameRefusal&) = delete;
  RenameRefusal& operator=(const RenameRefusal&) = delete;
  ~RenameRefusal() { release(); }

  // False where it cannot be done: POSIX with no user but root.
  bool ready() const { return ready_; }
  const std::optional<ChildProcess::User>& user() const { return user_; }

  // Writes a source the program may read but not rename, in a folder of the
  // working folder (on POSIX, one that is root's from now on).
  void put(std::string_view relative, std::string_view content) {
    dir_.write(relative, content);
#ifndef _WIN32
    const std::string folder = dir_.at(relative.substr(0, relative.rfind('/')));
    EXPECT_EQ(::chown(folder.c_str(), 0, 0), 0);
    folders_.insert(folder);
#else
    const std::u16string path = utf8ToUtf16(dir_.at(relative));
    void* handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << relative;
    held_.emplace_back(std::string(relative), handle);
#endif
  }

  // From now on the program may rename the sources.
  void release() {
#ifdef _WIN32
    for (auto& [relative, handle] : held_) CloseHandle(handle);
    held_.clear();
#else
    for (const std::string& folder : folders_) (void)::chown(folder.c_str(), user_->uid, user_->gid);
    folders_.clear();
#endif
  }

  // Puts a new content into a source whose rename is refused, refused still.
  void rewrite(std::string_view relative, std::string_view content) {
#ifdef _WIN32
    std::erase_if(held_, [&](const auto& held) {
      if (held.first != relative) return false;
      CloseHandle(held.second);
      return true;
    });
    put(relative, content);
#else
    dir_.write(relative, content);
#endif
  }

  std::optional<ChildProcess> start(const ChildProcess::Variables& overrides) const {
    auto child = ChildProcess::start(program_, dir_.path(), overrides, 0, user_);
    if (!child) {
      ADD_FAILURE() << child.error().message();
      return std::nullopt;
    }
    return std::move(*child);
  }
  Result<ChildProcess::Ended> run(const std::vector<std::string>& arguments) const {
    return ChildProcess::run(program_, arguments, dir_.path(), {{"LANG", "en_US.UTF-8"}}, kPatience, user_);
  }

 private:
  const TempDir& dir_;
  std::optional<ChildProcess::User> user_;
  std::string program_ = programPath();  // the program the tests run
  bool ready_ = false;
#ifdef _WIN32
  std::vector<std::pair<std::string, void*>> held_;
#else
  std::set<std::string> folders_;
#endif
};

std::size_t countOf(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A source that cannot be renamed: its output is written once and kept, the
// failure is said once (status line and log) while later cycles only try the
// rename; changed, it is locked again; once the rename goes through, the log
// says so. --check warns of the folder; --once exits with 1.
TEST_F(EndToEndTest, SourceThatCannotBeRenamedIsLockedOnceAndSaidOnce) {
  RenameRefusal refusal(dir_);
  if (!refusal.ready()) GTEST_SKIP() << "no user but root to run the program as: permissions would not hold";
  dir_.write("tasks.txt", "Fin | in | out | Kite847\n");
  const std::string budget = fixtureText("workbook/basic.xlsx");
  refusal.put("in/Budget.xlsx", budget);
#ifndef _WIN32
  auto checked = refusal.run({"--check"});
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->exitCode, kExitDone) << checked->output;
  EXPECT_NE(checked->output.find("warning: files in the source folder cannot be renamed (access in: "),
            std::string::npos)
      << checked->output;
#endif

  std::optional<ChildProcess> started = refusal.start({{"LANG", "en_US.UTF-8"}});
  ASSERT_TRUE(started);
  ChildProcess& child = *started;
  const std::string src = platform::joinPath({"in", "Budget.xlsx"});
  const std::string output = platform::joinPath({"out", "Budget.xlsx"});
  const std::string failure = "[Status] Failed [Budget.xlsx]: locked to " + output +
                              ", but the source could not be renamed: rename " + src + " " + src + ".processed: ";
  auto failedLines = [&] { return countOf(dir_.read("zarvane.log"), " | failed | task: Fin | source: " + src); };
  const std::string atFailure = child.readUntil(
      [&](std::string_view out) { return out.find(failure) != std::string_view::npos && failedLines() == 1; },
      kPatience);
  ASSERT_NE(atFailure.find(failure), std::string::npos) << atFailure;
  const auto written = std::filesystem::last_write_time(platform::toPath(dir_.at(output)));
  // Two more cycles: the rename tried again, nothing written, nothing said.
  const std::string later = child.readUntil([](std::string_view) { return false; }, 2 * kCyclePause + 1s);
  EXPECT_EQ(later, atFailure);
  EXPECT_EQ(std::filesystem::last_write_time(platform::toPath(dir_.at(output))), written);
  EXPECT_EQ(failedLines(), 1u);
  EXPECT_TRUE(exists("in/Budget.xlsx"));

  // A newer workbook in its place is locked again, and said again.
  const std::string newer = fixtureText("runner/demo/Budget \xE9\xA2\x84\xE7\xAE\x97.xlsx");
  refusal.rewrite("in/Budget.xlsx", newer);
  child.readUntil([&](std::string_view) { return failedLines() == 2; }, kPatience);
  EXPECT_EQ(failedLines(), 2u);
  EXPECT_NE(std::filesystem::last_write_time(platform::toPath(dir_.at(output))), written);
  const auto rewritten = std::filesystem::last_write_time(platform::toPath(dir_.at(output)));

  // The folder opened to the program: renamed at last, without another lock.
  refusal.release();
  child.readUntil([&](std::string_view) { return exists("in/Budget.xlsx.processed"); }, kPatience);
  EXPECT_TRUE(child.running());
  child.kill();
  EXPECT_EQ(dir_.read("in/Budget.xlsx.processed"), newer);
  EXPECT_EQ(std::filesystem::last_write_time(platform::toPath(dir_.at(output))), rewritten);
  const std::vector<std::string> events = logEvents(dir_);
  ASSERT_EQ(events.size(), 4u) << dir_.read("zarvane.log");
  EXPECT_TRUE(events[3].starts_with("source renamed | task: Fin | source: " + src + " | output: " + output))
      << events[3];
  // The attempts: the lock, the renames tried again, the lock of the newer one, its renames.
  EXPECT_NE(events[3].find(" | source renamed to: " + src + ".processed | after "), std::string::npos) << events[3];
  EXPECT_EQ(dir_.read("zarvane.log").find("Kite847"), std::string::npos);

  // One cycle of its own fails on such a source.
  refusal.put("in/Late.xlsx", budget);
  auto once = refusal.run({"--once"});
  ASSERT_TRUE(once) << once.error().message();
  EXPECT_EQ(once->exitCode, kExitFailed) << once->output << once->errors;
  EXPECT_NE(once->output.find("[Status] Failed [Late.xlsx]: locked to "), std::string::npos) << once->output;
  EXPECT_TRUE(exists("out/Late.xlsx"));
  EXPECT_TRUE(exists("in/Late.xlsx"));
}

#ifndef _WIN32
// A name whose processed form passes the file system's limit (255 bytes here:
// 82 Chinese characters and ".xlsx" are 251, with ".processed" 261). Windows
// counts UTF-16 units, and its 207-unit output path fails such a name first.
TEST_F(EndToEndTest, ProcessedNameTooLongIsFoundByCheckAndFailsOnce) {
  if (platform::longestName(dir_.path()) != 255) GTEST_SKIP() << "the temporary folder's names are not 255 bytes long";
  std::string name;
  for (int i = 0; i < 82; ++i) name += "\xE9\xA2\x84";  // 预
  name += ".xlsx";
  dir_.write("tasks.txt", "Fin | in | out | Kite847\n");
  dir_.write("in/" + name, fixtureText("workbook/basic.xlsx"));

  auto checked = ChildProcess::run(programPath(), {"--check"}, dir_.path(), {{"LANG", "en_US.UTF-8"}}, kPatience);
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->exitCode, kExitDone) << checked->output;
  EXPECT_NE(checked->output.find("warning: waiting workbook " + name + ": its processed name " + name +
                                 ".processed would be too long for the file system"),
            std::string::npos)
      << checked->output;

  auto once = ChildProcess::run(programPath(), {"--once"}, dir_.path(), {{"LANG", "en_US.UTF-8"}}, kPatience);
  ASSERT_TRUE(once) << once.error().message();
  EXPECT_EQ(once->exitCode, kExitFailed);
  EXPECT_NE(once->output.find("[Status] Failed [" + name + "]: locked to out/" + name +
                              ", but the source could not be renamed: rename in/" + name + " in/" + name +
                              ".processed: File name too long\n"),
            std::string::npos)
      << once->output;
  EXPECT_TRUE(exists("in/" + name));
  EXPECT_TRUE(exists("out/" + name));
  const std::vector<std::string> events = logEvents(dir_);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[1].starts_with("failed | task: Fin | source: in/" + name)) << events[1];
}
#endif

// A task whose source folder cannot be read is said in the log once, and once
// when it can be read again; the status line stays as it is.
TEST_F(EndToEndTest, UnreadableSourceFolderIsLoggedOnceAndItsReturnToo) {
  dir_.write("tasks.txt", "Fin | in | out | pw\nOther | in2 | out2 | pw\n");
  ASSERT_TRUE(platform::createDirectories(dir_.at("in2")));
  std::optional<ChildProcess> started = startProgram(dir_.path(), "en_US.UTF-8");
  ASSERT_TRUE(started);
  ChildProcess& child = *started;
  const std::string unreadable = "task Fin: the source folder in cannot be read: open in: ";
  const std::string idle = formatStatusRecord(lookup("en", "scan"));
  child.readUntil([&](std::string_view out) { return out.find(idle) != std::string_view::npos; }, kPatience);
  child.readUntil([](std::string_view) { return false; }, 2 * kCyclePause);
  ASSERT_TRUE(platform::createDirectories(dir_.at("in")));
  auto logHas = [&](std::string_view text) { return dir_.read("zarvane.log").find(text) != std::string::npos; };
  const std::string& output = child.readUntil([&](std::string_view) { return logHas("can be read again"); }, kPatience);
  EXPECT_TRUE(child.running());
  child.kill();
  EXPECT_EQ(output, bannerLine("en") + idle);
  const std::vector<std::string> events = logEvents(dir_);
  ASSERT_EQ(events.size(), 3u) << dir_.read("zarvane.log");
  EXPECT_TRUE(events[1].starts_with(unreadable)) << events[1];
  EXPECT_EQ(events[2], "task Fin: the source folder in can be read again");
}

// The Windows service's flags are answered as not available here.
#ifndef _WIN32
TEST_F(EndToEndTest, ServiceFlagsSayTheyAreForWindows) {
  for (const char* flag : {"--install-service", "--uninstall-service", "--service"}) {
    SCOPED_TRACE(flag);
    TempDir dir("e2e-service");
    auto ended = ChildProcess::run(programPath(), {flag}, dir.path(), {{"LANG", "en_US.UTF-8"}}, kPatience);
    ASSERT_TRUE(ended) << ended.error().message();
    EXPECT_EQ(ended->exitCode, kExitFailed);
    EXPECT_EQ(ended->output, "");
    EXPECT_NE(ended->errors.find("zarvane.service"), std::string::npos) << ended->errors;
    EXPECT_TRUE(std::filesystem::is_empty(platform::toPath(dir.path())));
  }
}
#endif

}  // namespace
}  // namespace zarvane::runner
