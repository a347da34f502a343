#include "runner/watch_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "runner/catalogue.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace zarvane::runner {
namespace {

using zarvane::testing::TempDir;

TEST(CandidateTest, ByLowerCasedExtension) {
  struct Case {
    const char* path;
    const char* extension;
    bool candidate;
  };
  for (const Case& c : {
           Case{"Report.XLSX", ".xlsx", true},
           Case{"old.Xls", ".xls", true},
           Case{".xls", ".xls", true},
           Case{"in/sub/a.b.xlsx", ".xlsx", true},
           Case{"notes.txt", ".txt", false},
           Case{"book.xlsm", ".xlsm", false},
           Case{"book.xlsx.bak", ".bak", false},
           Case{"book.xls.processed", ".processed", false},
           Case{"in.xlsx/book", "", false},
           Case{"in.xls\\book", "", false},
           Case{"noextension", "", false},
           Case{"trailing.", ".", false},
           Case{"\xE6\x8A\xA5\xE8\xA1\xA8.XLS", ".xls", true},
           // The spreadsheet program's owner files beside an open workbook.
           Case{"~$Budget.xlsx", ".xlsx", false},
           Case{"in/~$dget 2024.xlsx", ".xlsx", false},
           Case{"~$old.XLS", ".xls", false},
           Case{"a~$b.xlsx", ".xlsx", true},
           Case{"~Budget.xlsx", ".xlsx", true},
       }) {
    EXPECT_EQ(platform::lowerExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(isCandidate(c.path), c.candidate) << c.path;
  }
}

// Records every call; succeeds like the real locking (the source is renamed
// "*.processed") unless the file's name is listed in one of the sets that make
// it fail (of the moment, for its content, still being written, or only its
// rename once its output is written) or throw. Also stands for the rename of
// a source whose output was written before.
struct FakeLock {
  struct Call {
    std::string src;
    std::string destDir;
    std::string password;
    crypt::Encryption encryption;
    std::string statusDuringCall;
  };

  locking::LockOutcome operator()(std::string_view src, std::string_view destDir, std::string_view password,
                                  crypt::Encryption encryption) {
    calls.push_back({std::string(src), std::string(destDir), std::string(password), encryption, status->get()});
    const std::string name(platform::baseName(src));
    if (throwing.contains(name)) throw std::runtime_error("out of luck");
    if (exhausting.contains(name)) throw std::bad_alloc();
    locking::LockOutcome outcome;
    outcome.output = platform::joinPath({destDir, name.substr(0, name.rfind('.')) + ".xlsx"});
    outcome.converted = platform::lowerExtension(name) == ".xls";
    if (diagnostics.contains(name)) outcome.diagnostics = diagnostics.at(name);
    if (failing.contains(name)) {
      outcome.locked = fail("open " + std::string(src) + ": damaged");
    } else if (damaged.contains(name)) {
      outcome.locked = fail("zip: not a valid zip file", ErrorKind::kContent);
    } else if (openedBy.contains(name) && openedBy.at(name) != password) {
      outcome.locked = fail(std::string(locking::kOtherPasswordFailure), ErrorKind::kContent);
    } else if (unreadBack.contains(name)) {
      outcome.locked =
          fail(Error("the bytes read are not the bytes written (CRC-32)", ErrorKind::kMoment, ErrorReason::kReadBack));
    } else if (busy.contains(name)) {
      outcome.locked = fail("open " + std::string(src) + ": sharing violation", ErrorKind::kBusy);
    } else {
      // Only an output that stays behind is written: the others are of no interest.
      if (unrenamed.contains(name)) {
        EXPECT_TRUE(platform::writeFile(outcome.output, ByteView(), 0644));
      }
      outcome.written = true;
      outcome.locked = markProcessed(src, outcome.renamedTo);
    }
    return outcome;
  }

  locking::LockOutcome operator()(std::string_view src, std::string_view destDir) {
    renames.emplace_back(platform::baseName(src));
    locking::LockOutcome outcome = locking::notLocked(src, destDir, {});
    outcome.written = true;
    outcome.locked = markProcessed(src, outcome.renamedTo);
    return outcome;
  }

  Status markProcessed(std::string_view src, std::string& renamedTo) const {
    const std::string target = std::string(src) + ".processed";
    if (unrenamed.contains(std::string(platform::baseName(src)))) {
      return fail("rename " + std::string(src) + " " + target + ": Permission denied");
    }
    if (Status renamed = platform::renameFile(src, target); !renamed) return renamed;
    renamedTo = target;
    return {};
  }

  std::vector<std::string> names() const {
    std::vector<std::string> result;
    result.reserve(calls.size());
    for (const Call& call : calls) result.emplace_back(platform::baseName(call.src));
    return result;
  }

  const StatusText* status = nullptr;
  std::set<std::string> failing;
  std::set<std::string> damaged;
  std::map<std::string, std::string> openedBy;  // encrypted sources and the one password that opens each
  std::set<std::string> unreadBack;             // outputs that do not read back as written
  std::set<std::string> busy;
  std::set<std::string> throwing;
  std::set<std::string> exhausting;
  std::set<std::string> unrenamed;
  std::map<std::string, std::vector<std::string>> diagnostics;  // the lines each source's outcome gives back
  std::vector<Call> calls;
  std::vector<std::string> renames;  // the names of the sources whose rename alone was asked for
};

class WatchCycleTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_.status = &status_; }

  void writeTasks(const std::string& content) { dir_.write("tasks.txt", content); }
  std::string task(std::string_view name, std::string_view src, std::string_view dest, std::string_view password) {
    return std::string(name) + " | " + dir_.at(src) + " | " + dir_.at(dest) + " | " + std::string(password) + "\n";
  }
  void cycle(std::string_view lang = "en", EventLog* log = nullptr,
             std::function<void(const std::string&)> aside = {}) {
    runCycle(
        {.lang = lang,
         .taskFile = taskFile_,
         .lock = std::ref(fake_),
         .rename = std::ref(fake_),
         .log = log,
         .aside = std::move(aside),
         .diagnostic = [this](std::string_view line) { told_.push_back(std::string(line) + " | " + status_.get()); }},
        status_, history_);
  }
  // The log's lines without their times.
  std::vector<std::string> logEvents(std::string_view name = "zarvane.log") const {
    std::vector<std::string> events;
    const std::string text = dir_.read(name);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = text.substr(start, end - start);
      events.push_back(line.substr(line.find(" | ") + 3));
    }
    return events;
  }
  bool exists(std::string_view relative) const {
    return platform::pathState(dir_.at(relative)) == platform::PathState::kExists;
  }

  TempDir dir_{"cycle"};
  std::string taskFile_ = dir_.at("tasks.txt");
  StatusText status_;
  FakeLock fake_;
  std::vector<std::string> told_;  // the diagnostic lines told, each with the status as it stood
  // Files written by the test are taken at once: the waiting has its own tests.
  FileHistory history_{std::chrono::milliseconds(0)};
};

TEST_F(WatchCycleTest, LocksCandidatesInByteOrderOfNames) {
  writeTasks(task("t", "in", "out", "Kite847"));
  for (const char* name : {"alpha.xlsx", "Zeta.xlsx", "Report.XLSX", "old.Xls", ".xls", "notes.txt", "book.xlsm",
                           "book.xlsx.bak", "book.xls.processed"}) {
    dir_.write(std::string("in/") + name, "x");
  }
  ASSERT_TRUE(platform::createDirectories(dir_.at("in/book.xlsx")));
  dir_.write("in/book.xlsx/inner.xlsx", "x");  // no recursion

  cycle();

  EXPECT_EQ(fake_.names(), (std::vector<std::string>{".xls", "Report.XLSX", "Zeta.xlsx", "alpha.xlsx", "old.Xls"}));
  ASSERT_FALSE(fake_.calls.empty());
  const FakeLock::Call& first = fake_.calls.front();
  EXPECT_EQ(first.src, platform::joinPath({dir_.at("in"), ".xls"}));
  EXPECT_EQ(first.destDir, dir_.at("out"));
  EXPECT_EQ(first.password, "Kite847");
  EXPECT_EQ(first.encryption, crypt::Encryption::kStandard);
  EXPECT_EQ(first.statusDuringCall, "Processing [.xls] -> Rebuilding and Locking...");
  EXPECT_TRUE(exists("out"));

  // Everything locked has been renamed, so the next cycle finds nothing.
  fake_.calls.clear();
  cycle();
  EXPECT_TRUE(fake_.calls.empty());
}

// The lines an outcome gives back for standard output are told as it comes
// back, before what became of the source is shown, whether it was locked or not.
TEST_F(WatchCycleTest, DiagnosticsAreToldBeforeTheOutcomeIsShown) {
  writeTasks(task("t", "in", "out", "pw"));
  dir_.write("in/a.xls", "x");
  dir_.write("in/b.xls", "x");
  dir_.write("in/c.xlsx", "x");
  fake_.diagnostics["a.xls"] = {"EOF", "unexpected EOF"};
  fake_.diagnostics["b.xls"] = {"EOF"};
  fake_.damaged.insert("b.xls");

  cycle();

  EXPECT_EQ(told_, (std::vector<std::string>{"EOF | Processing [a.xls] -> Rebuilding and Locking...",
                                             "unexpected EOF | Processing [a.xls] -> Rebuilding and Locking...",
                                             "EOF | Processing [b.xls] -> Rebuilding and Locking..."}));
  EXPECT_EQ(fake_.names(), (std::vector<std::string>{"a.xls", "b.xls", "c.xlsx"}));
}

// A failure tagged as a read-back failure is shown with the catalogue's words
// before what differed, in the language of the catalogue.
TEST_F(WatchCycleTest, ReadBackFailureIsWordedByTheCatalogue) {
  writeTasks(task("t", "in", "out", "pw"));
  fake_.unreadBack = {"en.xlsx", "zh.xlsx"};
  for (const std::string lang : {"en", "zh"}) {
    dir_.write("in/" + lang + ".xlsx", "x");
    cycle(lang);
    EXPECT_EQ(status_.get(), formatMessage(lookup(lang, "fail"),
                                           {lang + ".xlsx", std::string(lookup(lang, "readback")) +
                                                                "the bytes read are not the bytes written (CRC-32)"}));
  }
}

TEST_F(WatchCycleTest, StatusRuleAtTheEndOfACycle) {
  struct Case {
    const char* lang;
    const char* file;
    bool fails;
    std::string expected;
  };
  const std::string successZh = formatMessage(lookup("zh", "success"), {"a.xlsx", "a.xlsx"});
  const Case cases[] = {
      {"en", "a.xlsx", false, std::string(lookup("en", "scan"))},
      {"zh", "a.xlsx", false, successZh},  // the Chinese success text has no "Success"
      {"en", "a.xlsx", true,
       formatMessage(lookup("en", "fail"), {"a.xlsx", "open " + dir_.at("in/a.xlsx") + ": damaged"})},
      {"zh", "a.xlsx", true,
       formatMessage(lookup("zh", "fail"), {"a.xlsx", "open " + dir_.at("in/a.xlsx") + ": damaged"})},
      {"en", "Success.xlsx", true, std::string(lookup("en", "scan"))},
      {"zh", "Success.xlsx", true, std::string(lookup("zh", "scan"))},
  };
  writeTasks(task("t", "in", "out", "pw"));
  for (const Case& c : cases) {
    status_.set("");
    fake_.failing = c.fails ? std::set<std::string>{c.file} : std::set<std::string>{};
    dir_.write(std::string("in/") + c.file, "x");
    cycle(c.lang);
    EXPECT_EQ(status_.get(), c.expected) << c.lang << " " << c.file << (c.fails ? " failing" : "");
    std::filesystem::remove(platform::toPath(dir_.at(std::string("in/") + c.file)));
  }
}

TEST_F(WatchCycleTest, ChineseSuccessStaysThroughIdleCycles) {
  writeTasks(task("t", "in", "out", "pw"));
  dir_.write("in/a.xls", "x");
  cycle("zh");
  const std::string success = formatMessage(lookup("zh", "success"), {"a.xls", "a.xlsx"});
  EXPECT_EQ(status_.get(), success);
  cycle("zh");
  cycle("zh");
  EXPECT_EQ(status_.get(), success);
}

TEST_F(WatchCycleTest, FailedFileIsTriedAgainEveryCycle) {
  writeTasks(task("t", "in", "out", "pw"));
  dir_.write("in/bad.xlsx", "x");
  fake_.failing = {"bad.xlsx"};
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_EQ(fake_.calls.size(), 3u);
  EXPECT_TRUE(exists("in/bad.xlsx"));
  EXPECT_EQ(status_.get().rfind("Failed [bad.xlsx]: open ", 0), 0u);
}

TEST_F(WatchCycleTest, ContentFailureIsNotReadAgainUntilTheFileChanges) {
  writeTasks(task("t", "in", "out", "pw"));
  dir_.write("in/a-held.xlsx", "x");
  dir_.write("in/bad.xlsx", "not a workbook");
  fake_.failing = {"a-held.xlsx"};
  fake_.damaged = {"bad.xlsx"};
  const std::string badFailure = formatMessage(lookup("en", "fail"), {"bad.xlsx", "zip: not a valid zip file"});
  for (int i = 0; i < 3; ++i) {
    status_.set("");
    cycle();
    fake_.failing.clear();
    // Its texts are shown every cycle, as if it had been read.
    EXPECT_EQ(status_.get(), badFailure) << "cycle " << i;
  }
  // bad.xlsx was read once; a-held.xlsx failed for the moment and went through next time.
  EXPECT_EQ(fake_.names(), (std::vector<std::string>{"a-held.xlsx", "bad.xlsx", "a-held.xlsx"}));
  EXPECT_EQ(history_.size(), 1u);

  dir_.write("in/bad.xlsx", "not a workbook, still");  // changed: read again, and failing again
  cycle();
  cycle();
  EXPECT_EQ(fake_.names().size(), 4u);
  EXPECT_EQ(fake_.names().back(), "bad.xlsx");

  fake_.damaged.clear();
  dir_.write("in/bad.xlsx", "mended");
  cycle();
  EXPECT_TRUE(exists("in/bad.xlsx.processed"));
  EXPECT_EQ(history_.size(), 0u);  // nothing kept of files that went through or went away
}

// Failures that repeat, of the moment or for the content, are shown again
// every cycle but are no change for output with no console; news is.
TEST_F(WatchCycleTest, RepeatedFailuresAreNoStatusChanges) {
  writeTasks(task("t", "in", "out", "pw"));
  dir_.write("in/bad.xlsx", "x");
  dir_.write("in/held.xlsx", "x");
  dir_.write("in/~$bad.xlsx", "owner");  // not even looked at
  fake_.damaged = {"bad.xlsx"};
  fake_.failing = {"held.xlsx"};
  status_.keepChanges();
  cycle();
  EXPECT_FALSE(status_.takeChanges().empty());
  const std::string shown = status_.get();
  cycle();
  cycle();
  EXPECT_EQ(status_.get(), shown);
  EXPECT_TRUE(status_.takeChanges().empty());
  EXPECT_EQ(fake_.names(), (std::vector<std::string>{"bad.xlsx", "held.xlsx", "held.xlsx", "held.xlsx"}));

  dir_.write("in/new.xlsx", "x");
  cycle();
  EXPECT_EQ(status_.takeChanges(),
            (std::vector<std::string>{formatMessage(lookup("en", "proc"), {"new.xlsx"}),
                                      formatMessage(lookup("en", "success"), {"new.xlsx", "new.xlsx"}),
                                      std::string(lookup("en", "scan"))}));
}

// A source whose output was written but which cannot be renamed fails, and is
// then only renamed, each cycle, while it stays as it is and its output is
// there; the log hears of it once, and once of the rename at last.
TEST_F(WatchCycleTest, SourceThatCannotBeRenamedIsNotLockedAgainWhileUnchanged) {
  writeTasks(task("Fin", "in", "out", "pw"));
  dir_.write("in/a.xlsx", "x");
  fake_.unrenamed = {"a.xlsx"};
  EventLog log({.path = dir_.at("zarvane.log"), .lang = "zh"});
  status_.keepChanges();
  cycle("zh", &log);
  const std::string src = platform::joinPath({dir_.at("in"), "a.xlsx"});
  const std::string output = platform::joinPath({dir_.at("out"), "a.xlsx"});
  const std::string failure = formatMessage(lookup("zh", "not-renamed"),
                                            {output, "rename " + src + " " + src + ".processed: Permission denied"});
  EXPECT_EQ(status_.get(), formatMessage(lookup("zh", "fail"), {"a.xlsx", failure}));
  (void)status_.takeChanges();

  cycle("zh", &log);
  cycle("zh", &log);
  EXPECT_EQ(fake_.names(), std::vector<std::string>{"a.xlsx"});
  EXPECT_EQ(fake_.renames, (std::vector<std::string>{"a.xlsx", "a.xlsx"}));
  EXPECT_EQ(status_.get(), formatMessage(lookup("zh", "fail"), {"a.xlsx", failure}));
  EXPECT_TRUE(status_.takeChanges().empty());

  // Its output gone, it is locked anew; changed, too.
  std::filesystem::remove(platform::toPath(output));
  cycle("zh", &log);
  EXPECT_EQ(fake_.names().size(), 2u);
  dir_.write("in/a.xlsx", "changed");
  cycle("zh", &log);
  EXPECT_EQ(fake_.names().size(), 3u);
  EXPECT_EQ(fake_.renames.size(), 2u);

  fake_.unrenamed.clear();
  cycle("zh", &log);
  EXPECT_EQ(fake_.names().size(), 3u);
  EXPECT_EQ(fake_.renames.size(), 3u);
  EXPECT_TRUE(exists("in/a.xlsx.processed"));
  EXPECT_EQ(status_.get(), formatMessage(lookup("zh", "success"), {"a.xlsx", "a.xlsx"}));
  EXPECT_EQ(history_.size(), 0u);

  const std::vector<std::string> events = logEvents();
  ASSERT_EQ(events.size(), 3u);
  for (const std::size_t i : {0u, 1u}) {
    EXPECT_TRUE(events[i].starts_with("失败 | 任务: Fin | 源文件: " + src)) << events[i];
    EXPECT_TRUE(events[i].ends_with(" | 原因: " + failure)) << events[i];
  }
  EXPECT_TRUE(events[2].starts_with("源文件已改名 | 任务: Fin | 源文件: " + src + " | 输出: " + output)) << events[2];
  EXPECT_NE(events[2].find(" | 源文件改名为: " + src + ".processed | 此前失败 5 次, 自 "), std::string::npos)
      << events[2];
}

// A task's source folder that cannot be read is said once, in the log and
// aside, and once when it can be read again; the status line says nothing.
TEST_F(WatchCycleTest, UnreadableSourceFolderIsSaidOnceAndSoIsItsReturn) {
  writeTasks(task("t", "in", "out", "pw") + task("u", "in2", "out2", "pw"));
  ASSERT_TRUE(platform::createDirectories(dir_.at("in2")));
  EventLog log({.path = dir_.at("zarvane.log")});
  std::vector<std::string> aside;
  auto run = [&] { cycle("en", &log, [&](const std::string& line) { aside.push_back(line); }); };
  const std::string folder = dir_.at("in");
  const std::string unreadable = "task t: the source folder " + folder + " cannot be read: open " + folder + ": ";
  const std::string readable = "task t: the source folder " + folder + " can be read again";
  status_.keepChanges();
  run();
  run();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(aside[0].starts_with(unreadable)) << aside[0];
  ASSERT_TRUE(platform::createDirectories(folder));
  run();
  run();
  ASSERT_EQ(aside.size(), 2u);
  EXPECT_EQ(aside[1], readable);
  std::filesystem::remove(platform::toPath(folder));
  run();
  ASSERT_EQ(aside.size(), 3u);
  EXPECT_EQ(aside[2], aside[0]);
  EXPECT_EQ(logEvents(), aside);
  EXPECT_EQ(status_.takeChanges(), (std::vector<std::string>{"", std::string(lookup("en", "scan"))}));
}

// Tasks that watch one folder are noted with each new reading of the task
// file; a change of the file is noted with its number of tasks, never with a
// password.
TEST_F(WatchCycleTest, SharedSourceFoldersAndTaskFileChangesAreLogged) {
  ASSERT_TRUE(platform::createDirectories(dir_.at("in")));
  const std::string otherSpelling = dir_.path() + "/./in/";
  auto write = [&](const std::string& password) {
    writeTasks(task("a", "in", "out", password) + "b | " + otherSpelling + " | " + dir_.at("out2") + " | pw2\n" +
               task("c", "in3", "out3", "pw3"));
  };
  EventLog log({.path = dir_.at("zarvane.log")});
  write("first-secret");
  cycle("en", &log);
  cycle("en", &log);
  write("second-secret");
  cycle("en", &log);
  cycle("en", &log);
  const std::string shared = formatMessage(lookup("en", "log-shared-source"), {"2", "1", otherSpelling});
  std::vector<std::string> events = logEvents();
  std::erase_if(events, [](const std::string& event) { return event.starts_with("task c: "); });  // in3 is missing
  EXPECT_EQ(events, (std::vector<std::string>{shared, "task file changed: it now holds 3 tasks", shared}));
  const std::string text = dir_.read("zarvane.log");
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

// An encrypted source that the task's password does not open fails for its
// content, in the catalogue's words, and is not tried again under that
// password; a new password in the task file tries it at once.
TEST_F(WatchCycleTest, SourceOfAnotherPasswordIsTriedAgainUnderANewOne) {
  writeTasks(task("t", "in", "out", "pw"));
  dir_.write("in/locked.xlsx", "encrypted");
  fake_.openedBy = {{"locked.xlsx", "tika"}};
  for (int i = 0; i < 3; ++i) cycle("zh");
  EXPECT_EQ(fake_.calls.size(), 1u);
  EXPECT_EQ(status_.get(), formatMessage(lookup("zh", "fail"), {"locked.xlsx", lookup("zh", "other-password")}));
  writeTasks(task("t", "in", "out", "tika"));
  cycle();
  ASSERT_EQ(fake_.calls.size(), 2u);
  EXPECT_EQ(fake_.calls[1].password, "tika");
  EXPECT_TRUE(exists("in/locked.xlsx.processed"));
}

// The log gets one line for a failure that repeats every cycle, one for an
// unused task line while it stays, and one for the success at last.
TEST_F(WatchCycleTest, LogKeepsRepeatsOut) {
  writeTasks(task("Fin", "in", "out", "Kite847") + "short | line\n");
  dir_.write("in/held.xlsx", "x");
  dir_.write("in/good.xls", "x");
  fake_.failing = {"held.xlsx"};
  EventLog log({.path = dir_.at("zarvane.log")});
  for (int i = 0; i < 3; ++i) {
    runCycle({.taskFile = taskFile_, .lock = std::ref(fake_), .log = &log}, status_, history_);
  }
  fake_.failing.clear();
  runCycle({.taskFile = taskFile_, .lock = std::ref(fake_), .log = &log}, status_, history_);

  std::vector<std::string> lines;
  const std::string text = dir_.read("zarvane.log");
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u) << text;
  const std::string heldSource = "source: " + platform::joinPath({dir_.at("in"), "held.xlsx"});
  EXPECT_NE(lines[0].find(" | task file: line 2 not used: fewer than four fields"), std::string::npos) << lines[0];
  // Files go in name order.
  EXPECT_NE(
      lines[1].find(" | converted and locked | task: Fin | source: " + platform::joinPath({dir_.at("in"), "good.xls"}) +
                    " | output: " + platform::joinPath({dir_.at("out"), "good.xlsx"})),
      std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find(" | failed | task: Fin | " + heldSource), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("size: 1 bytes"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(" | reason: open "), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find(" | locked | task: Fin | " + heldSource), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("source renamed to: " + platform::joinPath({dir_.at("in"), "held.xlsx.processed"}) +
                          " | after 3 failed attempts since "),
            std::string::npos)
      << lines[3];
  EXPECT_EQ(text.find("Kite847"), std::string::npos);
}

// Each task's outputs get the encryption its fifth field names. A fifth field
// that names none is noted in the log once while its line stays, in the
// console's language, and never with its text: it may be the tail of a
// password that holds a "|".
TEST_F(WatchCycleTest, FifthFieldPicksTheEncryptionAndIsNotedOnceWhenIgnored) {
  for (const char* lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const std::string log = std::string("zarvane-") + lang + ".log";
    writeTasks(task("A", "inA", "outA", "Kite847 | AGILE") + task("S", "inS", "outS", "Kite847 | standard") +
               task("T", "inT", "outT", "Kite|847secret"));
    EventLog eventLog({.path = dir_.at(log), .lang = lang});
    fake_.calls.clear();
    for (int i = 0; i < 2; ++i) {
      for (const char* name : {"inA/a.xlsx", "inS/s.xlsx", "inT/t.xlsx"}) dir_.write(name, "x");
      runCycle({.lang = lang, .taskFile = taskFile_, .lock = std::ref(fake_), .log = &eventLog}, status_, history_);
    }
    ASSERT_EQ(fake_.names(), (std::vector<std::string>{"a.xlsx", "s.xlsx", "t.xlsx", "a.xlsx", "s.xlsx", "t.xlsx"}));
    const std::vector<std::pair<std::string, crypt::Encryption>> expected = {{"Kite847", crypt::Encryption::kAgile},
                                                                             {"Kite847", crypt::Encryption::kStandard},
                                                                             {"Kite", crypt::Encryption::kStandard}};
    for (std::size_t i = 0; i < fake_.calls.size(); ++i) {
      EXPECT_EQ(fake_.calls[i].password, expected[i % 3].first) << i;
      EXPECT_EQ(fake_.calls[i].encryption, expected[i % 3].second) << i;
    }
    const std::string text = dir_.read(log);
    const std::string note =
        formatMessage(lookup(lang, "log-line-note"), {"3", lookup(lang, "log-note-encryption")}) + "\n";
    EXPECT_NE(text.find(note), std::string::npos) << text;
    // Once, for line 3 alone.
    const std::string_view noted = lookup(lang, "log-note-encryption");
    EXPECT_EQ(text.find(noted, text.find(noted) + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
}

TEST_F(WatchCycleTest, VanishedFilesAreForgotten) {
  writeTasks(task("t", "in", "out", "pw"));
  fake_.damaged = {"a.xlsx", "b.xlsx"};
  dir_.write("in/a.xlsx", "x");
  dir_.write("in/b.xlsx", "x");
  cycle();
  EXPECT_EQ(history_.size(), 2u);
  std::filesystem::remove(platform::toPath(dir_.at("in/a.xlsx")));
  cycle();
  EXPECT_EQ(history_.size(), 1u);
  writeTasks("");  // a task that goes takes its files with it
  cycle();
  EXPECT_EQ(history_.size(), 0u);
}

TEST_F(WatchCycleTest, FilesStillArrivingWaitWithoutAWord) {
  writeTasks(task("t", "in", "out", "pw"));
  FileHistory waiting;  // the real settle time: a file written just now is still arriving
  dir_.write("in/new.xlsx", "x");
  status_.set("earlier text");
  runCycle({.lang = "en", .taskFile = taskFile_, .lock = std::ref(fake_)}, status_, waiting);
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_EQ(status_.get(), "earlier text");

  // Another program holds it open for writing: no failure text, tried again.
  status_.set("");
  fake_.busy = {"new.xlsx"};
  cycle();
  cycle();
  EXPECT_EQ(fake_.names(), (std::vector<std::string>{"new.xlsx", "new.xlsx"}));
  EXPECT_EQ(status_.get(), lookup("en", "scan"));
  EXPECT_TRUE(exists("in/new.xlsx"));
}

TEST_F(WatchCycleTest, TaskLinesThatAreNotUtf8AreNotUsedAndNamed) {
  // Line 2: a password in GBK ("中文"); line 3: a folder name in Latin-1; both
  // point at workbooks that must not be locked. Line 4 goes on.
  writeTasks("# tasks\n" + task("gbk", "in", "out", "\xD6\xD0\xCE\xC4") + "latin | " + dir_.at("M\xE4rz") + " | " +
             dir_.at("out") + " | pw\n" + task("ok", "in2", "out2", "Kite847"));
  dir_.write("in/a.xlsx", "x");
  dir_.write("in2/b.xlsx", "x");
  for (const char* lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const std::string problem = formatMessage(lookup(lang, "notutf8"), {"tasks.txt", "2"});
    fake_.calls.clear();
    dir_.write("in2/b.xlsx", "x");
    cycle(lang);
    ASSERT_EQ(fake_.names(), (std::vector<std::string>{"b.xlsx"}));
    EXPECT_EQ(fake_.calls[0].password, "Kite847");
    EXPECT_FALSE(exists("out"));  // nothing at all is done with those lines
    cycle(lang);
    // It takes the idle text's place (in Chinese, after the success text has stood its cycle).
    EXPECT_EQ(status_.get(), problem);
    EXPECT_EQ(status_.get().find("\xD6\xD0"), std::string::npos);
  }
}

TEST_F(WatchCycleTest, NoTasksGiveTheIdleText) {
  for (const char* content : {"", "# only a comment\n", "a | b | c\n", "# \xFF\xFE\x00garbage"}) {
    status_.set("");
    writeTasks(content);
    cycle();
    EXPECT_TRUE(fake_.calls.empty());
    EXPECT_EQ(status_.get(), lookup("en", "scan"));
  }
  std::filesystem::remove(platform::toPath(taskFile_));
  status_.set("");
  cycle("zh");
  EXPECT_EQ(status_.get(), lookup("zh", "scan"));
}

TEST_F(WatchCycleTest, MissingSourceStillGetsItsDestinationEveryCycle) {
  writeTasks(task("t", "no-such-folder", "deep/out", "pw") + task("u", "in", "out2", "pw"));
  dir_.write("in/a.xlsx", "x");
  cycle();
  EXPECT_TRUE(exists("deep/out"));
  std::filesystem::remove_all(platform::toPath(dir_.at("deep")));
  cycle();
  EXPECT_TRUE(exists("deep/out"));
  EXPECT_EQ(fake_.names(), (std::vector<std::string>{"a.xlsx"}));  // the other task still ran
}

TEST_F(WatchCycleTest, SecondTaskOnTheSameSourceMeetsOnlyWhatFailed) {
  writeTasks(task("first", "in", "out1", "one") + task("second", "in", "out2", "two"));
  dir_.write("in/a.xlsx", "x");
  dir_.write("in/b.xlsx", "x");
  fake_.failing = {"b.xlsx"};
  cycle();
  ASSERT_EQ(fake_.calls.size(), 3u);
  EXPECT_EQ(fake_.names(), (std::vector<std::string>{"a.xlsx", "b.xlsx", "b.xlsx"}));
  EXPECT_EQ(fake_.calls[2].destDir, dir_.at("out2"));
  EXPECT_EQ(fake_.calls[2].password, "two");
}

TEST_F(WatchCycleTest, OutOfMemoryInOneFileIsThatFilesFailure) {
  writeTasks(task("t", "in", "out", "pw"));
  dir_.write("in/a.xlsx", "x");
  dir_.write("in/b.xlsx", "x");
  fake_.exhausting = {"a.xlsx"};
  cycle();
  EXPECT_EQ(fake_.names(), (std::vector<std::string>{"a.xlsx", "b.xlsx"}));
  EXPECT_TRUE(exists("in/b.xlsx.processed"));
  cycle();  // a failure of the moment: tried again
  EXPECT_EQ(fake_.names().size(), 3u);
  EXPECT_EQ(status_.get(), formatMessage(lookup("en", "fail"), {"a.xlsx", "out of memory"}));
}

TEST_F(WatchCycleTest, ThrowingLockIsReportedAndTheCycleGoesOn) {
  writeTasks(task("t", "in", "out", "pw"));
  dir_.write("in/a.xlsx", "x");
  dir_.write("in/b.xlsx", "x");
  fake_.throwing = {"a.xlsx"};
  fake_.failing = {"b.xlsx"};
  cycle();
  EXPECT_EQ(fake_.names(), (std::vector<std::string>{"a.xlsx", "b.xlsx"}));
  EXPECT_TRUE(exists("in/a.xlsx"));
  EXPECT_EQ(status_.get().rfind("Failed [b.xlsx]", 0), 0u);
}

#ifndef _WIN32
TEST_F(WatchCycleTest, PipesNamedLikeWorkbooksAreNotOpened) {
  // Opening a pipe for reading blocks until a writer appears: the loop would hang.
  ASSERT_TRUE(platform::createDirectories(dir_.at("in")));
  ASSERT_EQ(::mkfifo(dir_.at("in/pipe.xlsx").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir_.at("tasks-pipe.txt").c_str(), 0600), 0);
  EXPECT_TRUE(parseTasks(dir_.at("tasks-pipe.txt")).tasks.empty());

  writeTasks(task("t", "in", "out", "pw"));
  dir_.write("in/real.xlsx", "x");
  fake_.failing = {"real.xlsx"};
  cycle();
  EXPECT_EQ(fake_.names(), (std::vector<std::string>{"real.xlsx"}));
  // The pipe is reported like any file that cannot be opened.
  fake_.failing.clear();
  std::filesystem::remove(platform::toPath(dir_.at("in/real.xlsx")));
  cycle();
  EXPECT_EQ(status_.get(), "Failed [pipe.xlsx]: open " + dir_.at("in/pipe.xlsx") + ": not a regular file");
}

// A file refused before the locking function sees it is logged as any failure:
// once while it stays, with the output it would have had.
TEST_F(WatchCycleTest, RefusedFilesAreLoggedOnce) {
  ASSERT_TRUE(platform::createDirectories(dir_.at("in")));
  ASSERT_EQ(::mkfifo(dir_.at("in/pipe.xlsx").c_str(), 0600), 0);
  writeTasks(task("t", "in", "out", "pw"));
  EventLog log({.path = dir_.at("zarvane.log")});
  for (int i = 0; i < 3; ++i)
    runCycle({.taskFile = taskFile_, .lock = std::ref(fake_), .log = &log}, status_, history_);
  const std::string text = dir_.read("zarvane.log");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find(" | failed | task: t | source: " + dir_.at("in/pipe.xlsx") +
                      " | output: " + platform::joinPath({dir_.at("out"), "pipe.xlsx"})),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" | reason: open " + dir_.at("in/pipe.xlsx") + ": not a regular file"), std::string::npos)
      << text;
  EXPECT_TRUE(fake_.calls.empty());
}
#endif

TEST_F(WatchCycleTest, EmptyFoldersAndOddNames) {
  writeTasks("empty src |  | " + dir_.at("out") + " | pw\nempty dest | " + dir_.at("in") + " |  | \n");
  dir_.write("in/\xE9\xA2\x84\xE7\xAE\x97 %s %v.xls", "x");  // 预算 %s %v.xls
#ifndef _WIN32
  dir_.write("in/\xFF\xFE.xlsx", "x");  // not UTF-8; only POSIX allows such names
#endif
  cycle("zh");
  std::vector<std::string> expected = {"\xE9\xA2\x84\xE7\xAE\x97 %s %v.xls"};
#ifndef _WIN32
  expected.push_back("\xFF\xFE.xlsx");
#endif
  EXPECT_EQ(fake_.names(), expected);
  for (const FakeLock::Call& call : fake_.calls) {
    EXPECT_EQ(call.destDir, "");
    EXPECT_EQ(call.password, "");
  }
}

}  // namespace
}  // namespace zarvane::runner
