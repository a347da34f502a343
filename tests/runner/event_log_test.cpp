/*
 * Feeds events to an EventLog in a temporary folder and reads the file back to compare its lines.
 * linesOf checks and strips the time stamps, since these differ from run to run. For failures of a
 * file, CycleRecord puts a FileHistory before the log, which drops repeats and counts the attempts
 * that a later success mentions. Unused lines of the task file need no such help: the log
 * remembers these itself from one taskFileRead to the next. A system callback, where given,
 * receives a share of the same texts.
 */
#include "runner/event_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace zarvane::runner {
namespace {

using zarvane::testing::TempDir;

// Whether text is a local time such as 2026-12-17T07:05:31+01:00.
bool isTimestamp(std::string_view text) {
  // d stands for a digit, + for either sign, and the other characters for themselves. Just the
  // shape counts: month 99 would pass.
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd+dd:dd";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = text[i];
    const bool fits = kShape[i] == 'd'   ? (c >= '0' && c <= '9')
                      : kShape[i] == '+' ? (c == '+' || c == '-')
                                         : c == kShape[i];
    if (!fits) return false;
  }
  return true;
}

// The lines of the log, each checked for its time stamp and returned without it.
std::vector<std::string> linesOf(const std::string& text) {
  // Length of the stamp, the same 25 characters as kShape in isTimestamp; the two must change
  // together.
  constexpr std::size_t kStamp = 25;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "a line without its line feed";
    // Without a line feed end is npos, and the count is then large enough to take the rest of the
    // text; the last step of the loop ends it.
    const std::string line = text.substr(start, end - start);
    // The order matters: a line shorter than 25 characters fails isTimestamp first, so the second
    // substr, which would throw past the end, is not reached.
    EXPECT_TRUE(isTimestamp(std::string_view(line).substr(0, kStamp)) && line.substr(kStamp, 3) == " | ") << line;
    // A line with nothing after its 28 characters of stamp and bar is returned whole, so that a
    // failed comparison shows it.
    lines.push_back(line.size() > kStamp + 3 ? line.substr(kStamp + 3) : line);
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

FileEvent budget(std::uint64_t size = 10240) {
  return {"Fin", "in/Budget.xlsx", "out/Budget.xlsx", size, std::chrono::milliseconds(41)};
}

// The watch cycle's part in the record: the history tells which failures are
// news and what a success came after; the log writes what it is told.
class CycleRecord {
 public:
  explicit CycleRecord(EventLog& log) : log_(log) {}
  // The file as the event describes it, `modified` seconds after the epoch.
  void failed(const FileEvent& event, std::int64_t modified, std::string_view text) {
    // The history must see the present size and time first; a change found here makes the same
    // text news again.
    look(event, modified);
    if (history_.recordFailure(std::string(event.source), Error(std::string(text)), std::chrono::system_clock::now())) {
      log_.failed(event, text);
    }
  }
  void locked(const FileEvent& event, std::int64_t modified, std::string_view renamedTo) {
    look(event, modified);
    // recordSuccess clears the count of failures and hands it over for the "after ... failed
    // attempts" part of the line.
    log_.locked(event, false, renamedTo, history_.recordSuccess(std::string(event.source)));
  }

 private:
  void look(const FileEvent& event, std::int64_t modified) {
    // One time serves as both modification and change time. The verdict is dropped, because these
    // tests attempt the file whatever it says.
    const std::chrono::system_clock::time_point time{std::chrono::seconds(modified)};
    (void)history_.look(std::string(event.source), platform::FileSnapshot{event.sourceSize, time, time}, currentTime());
  }

  EventLog& log_;
  FileHistory history_{std::chrono::milliseconds(0)};
};

class EventLogTest : public ::testing::Test {
 protected:
  EventLog make(std::string_view lang = "en", std::uint64_t rotateBytes = kLogRotateBytes) {
    return EventLog({.path = dir_.at("zarvane.log"), .lang = lang, .rotateBytes = rotateBytes});
  }
  std::vector<std::string> lines() const { return linesOf(dir_.read("zarvane.log")); }
  TempDir dir_{"log"};
};

TEST_F(EventLogTest, OneLinePerEventWithItsFields) {
  EventLog log = make();
  log.started("2.2.0", "/home/office", 2);
  log.locked(budget(), false, "Budget.xlsx.processed");
  // true marks a converted source and changes the first words; 1500 ms comes out as 1.500 s.
  log.locked({"Fin", "in/Old.xls", "out/Old.xlsx", 5120, std::chrono::milliseconds(1500)}, true, "Old.xls.2.processed");
  log.failed(budget(7), "zip: not a valid zip file");
  log.lineNotUsed(3, "not UTF-8 text");
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "started zarvane v2.2.0 | folder: /home/office | tasks: 2",
                         ("locked | task: Fin | source: in/Budget.xlsx | output: out/Budget.xlsx | size: 10240 bytes | "
                          "time: 0.041 s | source renamed to: Budget.xlsx.processed"),
                         ("converted and locked | task: Fin | source: in/Old.xls | output: out/Old.xlsx | size: 5120 "
                          "bytes | time: 1.500 s | source renamed to: Old.xls.2.processed"),
                         ("failed | task: Fin | source: in/Budget.xlsx | output: out/Budget.xlsx | size: 7 bytes | "
                          "time: 0.041 s | reason: zip: not a valid zip file"),
                         "task file: line 3 not used: not UTF-8 text",
                     }));
#ifndef _WIN32
  // It names confidential files: readable by its owner alone.
  struct stat info;
  ASSERT_EQ(::stat(dir_.at("zarvane.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

TEST_F(EventLogTest, RepeatedFailureIsWrittenOnceUntilSomethingChanges) {
  EventLog log = make();
  CycleRecord record(log);
  for (int cycle = 0; cycle < 50; ++cycle) record.failed(budget(), 1, "zip: not a valid zip file");
  EXPECT_EQ(lines().size(), 1u);
  record.failed(budget(), 1, "open in/Budget.xlsx: Permission denied");  // another text
  record.failed(budget(), 1, "open in/Budget.xlsx: Permission denied");
  record.failed(budget(20000), 1, "open in/Budget.xlsx: Permission denied");  // the file changed
  record.failed(budget(20000), 2, "open in/Budget.xlsx: Permission denied");
  // One line from the loop, then one each for the new text, the new size and the new time.
  EXPECT_EQ(lines().size(), 4u);
  record.locked(budget(20000), 2, "Budget.xlsx.processed");
  const std::string success = lines().back();
  EXPECT_TRUE(success.starts_with("locked | task: Fin | source: in/Budget.xlsx")) << success;
  // 50 from the loop and 4 after it: repeats that wrote no line count too.
  EXPECT_NE(success.find(" | after 54 failed attempts since "), std::string::npos) << success;
  // Once it went through, a new failure of the same file is news again.
  record.failed(budget(20000), 2, "zip: not a valid zip file");
  EXPECT_EQ(lines().size(), 6u);
  record.locked(budget(1), 3, "Budget.xlsx.2.processed");
  EXPECT_NE(lines().back().find("after 1 failed attempts"), std::string::npos);
}

TEST_F(EventLogTest, UnusedTaskLinesAreWrittenOnceWhileTheyStay) {
  EventLog log = make();
  for (int cycle = 0; cycle < 3; ++cycle) {
    log.lineNotUsed(2, "not UTF-8 text");
    // Closes one reading of the task file. Lines reported before it are remembered, so the next
    // reading does not write them again.
    log.taskFileRead();
  }
  log.taskFileRead();                    // the line was mended
  log.lineNotUsed(2, "not UTF-8 text");  // and broken again
  log.taskFileRead();
  EXPECT_EQ(lines(), (std::vector<std::string>{"task file: line 2 not used: not UTF-8 text",
                                               "task file: line 2 not used: not UTF-8 text"}));
}

TEST_F(EventLogTest, AServiceTellsTheSystemLogItsStartStopFailuresAndNotesOnce) {
  std::vector<std::pair<Severity, std::string>> reported;
  // The callback holds reported by reference, so that vector is declared first and outlives the
  // log.
  EventLog log({.path = dir_.at("zarvane.log"), .system = [&reported](Severity severity, std::string_view text) {
                  reported.emplace_back(severity, std::string(text));
                }});
  CycleRecord record(log);
  log.started("2.2.0", "C:\\Finance", 1);
  for (int cycle = 0; cycle < 3; ++cycle) {
    record.failed(budget(), 1, "zip: not a valid zip file");
    log.lineNotUsed(4, "fewer than four fields");
    log.taskFileRead();
  }
  record.locked(budget(), 2, "Budget.xlsx.processed");
  // The line break at the end of the note must not give the file an extra line: six are expected
  // below.
  log.noted("task Fin: the source folder in cannot be read: Access is denied.\r\n", Severity::kError);
  log.stopped();
  // The same texts as the file's lines, what was locked left out.
  std::vector<std::string> expected = lines();
  ASSERT_EQ(expected.size(), 6u);
  // Indexes 0 to 2 are the start, the failure and the unused line; index 3 is the success, which
  // the callback does not get.
  expected.erase(expected.begin() + 3);
  ASSERT_EQ(reported.size(), expected.size());
  const Severity severities[] = {Severity::kInformation, Severity::kError, Severity::kWarning, Severity::kError,
                                 Severity::kInformation};
  for (std::size_t i = 0; i < reported.size(); ++i) {
    EXPECT_EQ(reported[i].first, severities[i]) << i;
    EXPECT_EQ(reported[i].second, expected[i]) << i;
  }
}

TEST_F(EventLogTest, RotatesAtTheLimitKeepingOneOlderFile) {
  EventLog log = make("en", 400);
  // These lines are about 135 bytes long, so two fit in 400 and a third would not. The last pair,
  // 38 and 39, therefore ends up in the current file, and 36 and 37 in the older one.
  for (int i = 0; i < 40; ++i) log.failed({"Fin", "in/" + std::to_string(i) + ".xlsx", "out/x.xlsx", 1, {}}, "bad");
  const std::string current = dir_.read("zarvane.log");
  const std::string older = dir_.read("zarvane.log.1");
  EXPECT_LE(current.size(), 400u);
  EXPECT_LE(older.size(), 400u);
  EXPECT_GT(older.size(), 200u);
  // Every line of both files is whole (linesOf checks), the newest in the current file.
  EXPECT_FALSE(linesOf(current).empty());
  EXPECT_FALSE(linesOf(older).empty());
  EXPECT_NE(current.find("in/39.xlsx"), std::string::npos);
  EXPECT_EQ(older.find("in/39.xlsx"), std::string::npos);
  // The 40 lines cause many rotations, yet older content is dropped, not numbered on.
  EXPECT_EQ(platform::pathState(dir_.at("zarvane.log.2")), platform::PathState::kMissing);
}

TEST_F(EventLogTest, ChineseWordsAndOddNamesStayValidLines) {
  EventLog log = make("zh");
  log.locked({"财务", "收件箱/预算\n📊.xlsx", "已加密/预算.xlsx", 3, {}}, false, "预算.xlsx.processed");
  log.failed({"财务", "收件箱/\xFF坏.xlsx", "已加密/坏.xlsx", 3, {}}, "zip: not a valid zip file");
  // Two lines of valid UTF-8: the line feed and the stray byte in the names
  // are shown as U+FFFD.
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 2u);
  // An unchanged result means that printableLine found nothing left to replace.
  for (const std::string& line : got) EXPECT_EQ(printableLine(line), line);
  EXPECT_TRUE(
      got[0].starts_with("已加密 | 任务: 财务 | 源文件: 收件箱/预算\xEF\xBF\xBD📊.xlsx | 输出: 已加密/预算.xlsx | "
                         "大小: 3 字节 | 用时: 0.000 秒 | 源文件改名为: 预算.xlsx.processed"))
      << got[0];
  EXPECT_TRUE(got[1].starts_with("失败 | 任务: 财务 | 源文件: 收件箱/\xEF\xBF\xBD坏.xlsx")) << got[1];
  EXPECT_TRUE(got[1].ends_with("原因: zip: not a valid zip file")) << got[1];
}

TEST_F(EventLogTest, AnUnwritableLogIsLeftAlone) {
  EventLog log({.path = dir_.at("no-such-folder/zarvane.log")});
  // Neither the missing folder nor the number of events may throw or end the program, and the log
  // does not create the folder.
  for (int i = 0; i < 1000; ++i) log.failed(budget(10240), "bad");
  log.started("2.2.0", "/", 1);
  EXPECT_EQ(platform::pathState(dir_.at("no-such-folder")), platform::PathState::kMissing);
}

}  // namespace
}  // namespace zarvane::runner
