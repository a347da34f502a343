// The real program locks a folder of workbooks: every good one is written
// locked into the destination and its source renamed; a bad one stays as it
// is, and its message reaches the status line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "locking/outputs_check.h"
#include "platform/fs.h"
#include "platform/output_file.h"
#include "runner/catalogue.h"
#include "runner/status.h"
#include "support/child_process.h"
#include "support/fixture.h"
#include "support/program.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace zarvane::locking {
namespace {

using namespace std::chrono_literals;
using namespace zarvane::testing;

std::vector<std::string> namesIn(const TempDir& dir, std::string_view folder) {
  std::vector<std::string> names;
  for (const platform::DirEntry& entry : platform::listDirectory(dir.at(folder)).entries) names.push_back(entry.name);
  return names;
}

// The program in English; a start that fails ends the test program.
ChildProcess startProgram(const TempDir& dir, std::uint64_t fileSizeLimit = 0) {
  auto started = zarvane::testing::startProgram(programPath(), dir.path(), {{"LANG", "en_US.UTF-8"}}, fileSizeLimit);
  if (!started) std::abort();
  return std::move(*started);
}

#ifndef _WIN32
// Every file decrypts into a complete package (and, when `sheets` is given,
// holds those sheets), as independent readers see it.
void expectOutputsCheck(const std::vector<std::string>& files, const std::string& sheets = "") {
  EXPECT_EQ(zarvane::testing::runOutputsCheck(sheets.empty() ? "" : "--sheets '" + sheets + "'", files), 0);
}

// Every file is protected by that encryption ("agile" or "standard") and
// refuses a wrong password, as independent readers see it: msoffcrypto-tool
// (with its integrity check for Agile) and, where it is installed, Apache POI.
void expectProtectedBy(const std::string& encryption, const std::vector<std::string>& files) {
  EXPECT_EQ(zarvane::testing::runOutputsCheck("--encryption " + encryption, files), 0) << encryption;
}
#endif

TEST(LockEndToEndTest, FolderOfWorkbooksIsLockedAndRenamed) {
  TempDir dir("lock-e2e");
  dir.write("tasks.txt", "Office | in | out | Kite847\nPlain | plain-in | plain-out |\n");
  const std::string budget = fixtureText("workbook/basic.xlsx");
  dir.write("in/Budget.xlsx", budget);
  dir.write("in/Odd.XLSX", fixtureText("workbook/odd-names.xlsx"));
  dir.write("in/Legacy.xls", fixtureText("legacy/xlwt-mixed.xls"));
  dir.write("in/broken.xlsx", "not a workbook");
  dir.write("in/notes.txt", "left alone");
  dir.write("plain-in/Open.xlsx", budget);

  auto started = ChildProcess::start(programPath(), dir.path(), {{"LANG", "en_US.UTF-8"}});
  ASSERT_TRUE(started.has_value()) << started.error().message();
  ChildProcess child = std::move(*started);
  auto exists = [&](const char* relative) { return zarvane::testing::exists(dir, relative); };
  const std::string failed = runner::formatStatusRecord(
      runner::formatMessage(runner::lookup("en", "fail"), {"broken.xlsx", "zip: not a valid zip file"}));
  const std::string& output = child.readUntil(
      [&](std::string_view out) {
        return out.find(failed) != std::string_view::npos && exists("in/Budget.xlsx.processed") &&
               exists("in/Odd.XLSX.processed") && exists("in/Legacy.xls.processed") &&
               exists("plain-in/Open.xlsx.processed");
      },
      kPatience);
  EXPECT_TRUE(child.running());
  child.kill();

  EXPECT_NE(output.find(failed), std::string::npos) << output;
  for (const char* name : {"out/Budget.xlsx", "out/Odd.xlsx", "out/Legacy.xlsx"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(exists(name));
    EXPECT_TRUE(dir.read(name).starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
  }
  EXPECT_TRUE(dir.read("plain-out/Open.xlsx").starts_with("PK\x03\x04"));
  EXPECT_EQ(dir.read("in/Budget.xlsx.processed"), budget);
  EXPECT_EQ(dir.read("in/broken.xlsx"), "not a workbook");
  EXPECT_FALSE(exists("in/broken.xlsx.processed"));
  EXPECT_FALSE(exists("out/broken.xlsx"));
  EXPECT_EQ(dir.read("in/notes.txt"), "left alone");

#ifndef _WIN32
  // Independent readers decrypt and open what the program wrote.
  if (platform::pathState("/usr/bin/python3") == platform::PathState::kExists) {
    for (const auto& [file, password] : {std::pair{"out/Budget.xlsx", "Kite847"}, {"plain-out/Open.xlsx", ""}}) {
      const std::string command = "/usr/bin/python3 '" ZARVANE_SOURCE_DIR "/tests/locking/oracle_check.py' '" +
                                  dir.at(file) + "' '" + password + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << file;
    }
    // The outputs after a task's first take keys made ahead.
    expectOutputsCheck({dir.at("out/Odd.xlsx"), dir.at("out/Legacy.xlsx")});
  }
#endif
}

// A task whose fifth field reads "agile" writes Agile outputs, of an .xlsx and
// of a converted .xls, the second one with a key made ahead; a task beside it
// that names Standard keeps Standard.
TEST(LockEndToEndTest, AgileTaskWritesAgileOutputs) {
  TempDir dir("lock-agile");
  dir.write("tasks.txt", "Agile | in | out | Kite847 | Agile \nStandard | std-in | std-out | Kite847 | standard\n");
  const std::string budget = fixtureText("workbook/basic.xlsx");
  dir.write("in/Budget.xlsx", budget);
  dir.write("in/Legacy.xls", fixtureText("legacy/xlwt-mixed.xls"));
  dir.write("in/Odd.xlsx", fixtureText("workbook/odd-names.xlsx"));
  dir.write("std-in/Budget.xlsx", budget);

  ChildProcess child = startProgram(dir);
  child.readUntil(
      [&](std::string_view) {
        return exists(dir, "in/Budget.xlsx.processed") && exists(dir, "in/Legacy.xls.processed") &&
               exists(dir, "in/Odd.xlsx.processed") && exists(dir, "std-in/Budget.xlsx.processed");
      },
      kPatience);
  EXPECT_TRUE(child.running());
  child.kill();

  for (const char* name : {"out/Budget.xlsx", "out/Legacy.xlsx", "out/Odd.xlsx", "std-out/Budget.xlsx"}) {
    ASSERT_TRUE(exists(dir, name)) << name;
  }
#ifndef _WIN32
  if (platform::pathState("/usr/bin/python3") == platform::PathState::kExists) {
    expectProtectedBy("agile", {dir.at("out/Budget.xlsx"), dir.at("out/Legacy.xlsx"), dir.at("out/Odd.xlsx")});
    expectProtectedBy("standard", {dir.at("std-out/Budget.xlsx")});
  }
#endif
}

// Sources that are already encrypted, by the spreadsheet program itself: the
// one saved with a password to modify only is locked under any task, the
// others under the task of their own password, Standard or Agile, and locked
// anew under that task's encryption. Under another password a source fails
// for that, once in the log however many cycles pass, and stays as it is.
TEST(LockEndToEndTest, EncryptedSourcesAreOpenedWithTheTasksOrTheModifyOnlyPassword) {
  TempDir dir("lock-encrypted");
  dir.write("tasks.txt",
            "Office | in | out | Kite847\n"
            "Tika | tika-in | tika-out | tika | agile\n"
            "Mixed | mixed-in | mixed-out | Test001!! | agile\n"
            "Current | current-in | current-out | this is a test\n");
  const std::string tika = fixtureText("crypt/office/protected_passtika.xlsx");
  dir.write("in/protect.xlsx", fixtureText("crypt/office/protect.xlsx"));
  dir.write("in/passtika.xlsx", tika);
  dir.write("tika-in/passtika.xlsx", tika);
  dir.write("mixed-in/60320.xlsx", fixtureText("crypt/office/60320-protected.xlsx"));
  dir.write("current-in/sha512.xlsx", fixtureText("crypt/office/protected_sha512.xlsx"));

  ChildProcess child = startProgram(dir);
  const std::string failed = runner::formatStatusRecord(runner::formatMessage(
      runner::lookup("en", "fail"), {"passtika.xlsx", "the workbook is already protected with another password"}));
  const auto done = [&] {
    return exists(dir, "in/protect.xlsx.processed") && exists(dir, "tika-in/passtika.xlsx.processed") &&
           exists(dir, "mixed-in/60320.xlsx.processed") && exists(dir, "current-in/sha512.xlsx.processed");
  };
  child.readUntil([&](std::string_view out) { return out.find(failed) != out.npos && done(); }, kPatience);
  // Two more cycles, 5 seconds apart: the failure is not logged again.
  const std::string& output = child.readUntil([](std::string_view) { return false; }, 2 * std::chrono::seconds(6));
  EXPECT_TRUE(child.running());
  child.kill();

  EXPECT_TRUE(done()) << output;
  EXPECT_EQ(dir.read("in/passtika.xlsx"), tika);
  EXPECT_FALSE(exists(dir, "out/passtika.xlsx"));
  const std::string log = dir.read("zarvane.log");
  const std::string logged = "reason: the workbook is already protected with another password";
  EXPECT_NE(log.find(logged), std::string::npos) << log;
  EXPECT_EQ(log.find(logged), log.rfind(logged)) << log;
  // ("tika" stands in the file's and the task's names.)
  for (const std::string_view password : {"Kite847", "Test001!!", "this is a test", "VelvetSweatshop"}) {
    EXPECT_EQ(log.find(password), std::string::npos) << password;
    EXPECT_EQ(output.find(password), std::string::npos) << password;
  }
#ifndef _WIN32
  if (platform::pathState("/usr/bin/python3") == platform::PathState::kExists) {
    const std::string office = ZARVANE_FIXTURE_DIR "/crypt/office/";
    const std::vector<std::string> checks = {dir.at("out/protect.xlsx"),
                                             "Kite847",
                                             "standard",
                                             office + "protect.xlsx",
                                             "VelvetSweatshop",
                                             dir.at("tika-out/passtika.xlsx"),
                                             "tika",
                                             "agile",
                                             office + "protected_passtika.xlsx",
                                             "tika",
                                             dir.at("mixed-out/60320.xlsx"),
                                             "Test001!!",
                                             "agile",
                                             office + "60320-protected.xlsx",
                                             "Test001!!",
                                             dir.at("current-out/sha512.xlsx"),
                                             "this is a test",
                                             "standard",
                                             office + "protected_sha512.xlsx",
                                             "this is a test"};
    std::string command = "/usr/bin/python3 '" ZARVANE_SOURCE_DIR "/tests/end_to_end/encrypted_sources_check.py'";
    for (const std::string& argument : checks) command += " '" + argument + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
#endif
}

// Budget.xlsx is locked and renamed; a newer Budget.xlsx arrives later. Both
// originals survive, and the output is the newer workbook.
TEST(LockEndToEndTest, WorkbookDroppedTwiceKeepsBothOriginals) {
  TempDir dir("lock-twice");
  dir.write("tasks.txt", "Office | in | out | Kite847\n");
  const std::string first = fixtureText("workbook/basic.xlsx");
  const std::string second = fixtureText("runner/demo/Budget \xE9\xA2\x84\xE7\xAE\x97.xlsx");
  dir.write("in/Budget.xlsx", first);
  ChildProcess child = startProgram(dir);
  child.readUntil([&](std::string_view) { return exists(dir, "in/Budget.xlsx.processed"); }, kPatience);
  ASSERT_TRUE(exists(dir, "in/Budget.xlsx.processed"));
  const std::string firstOutput = dir.read("out/Budget.xlsx");

  // The newer one arrives whole: written beside the folder, then moved in.
  dir.write("Budget.xlsx", second);
  ASSERT_TRUE(platform::renameFile(dir.at("Budget.xlsx"), dir.at("in/Budget.xlsx")).has_value());
  child.readUntil([&](std::string_view) { return exists(dir, "in/Budget.xlsx.2.processed"); }, kPatience);
  EXPECT_TRUE(child.running());
  child.kill();

  EXPECT_EQ(dir.read("in/Budget.xlsx.processed"), first);
  EXPECT_EQ(dir.read("in/Budget.xlsx.2.processed"), second);
  EXPECT_EQ(namesIn(dir, "in"), (std::vector<std::string>{"Budget.xlsx.2.processed", "Budget.xlsx.processed"}));
  EXPECT_EQ(namesIn(dir, "out"), std::vector<std::string>{"Budget.xlsx"});
  EXPECT_NE(dir.read("out/Budget.xlsx"), firstOutput);
#ifndef _WIN32
  expectOutputsCheck({dir.at("out/Budget.xlsx")}, "Budget");
#endif
}

#ifndef _WIN32
// The destination runs out of space (a file-size limit stands in for a full
// disk) while a newer Budget.xlsx is written over an earlier good output.
TEST(LockEndToEndTest, FullDestinationKeepsTheSourceAndTheEarlierOutput) {
  TempDir dir("lock-full");
  dir.write("tasks.txt", "Office | in | out | Kite847\n");
  dir.write("in/Budget.xlsx", fixtureText("workbook/basic.xlsx"));
  {
    ChildProcess child = startProgram(dir);
    child.readUntil([&](std::string_view) { return exists(dir, "in/Budget.xlsx.processed"); }, kPatience);
  }
  const std::string earlier = dir.read("out/Budget.xlsx");
  ASSERT_GT(earlier.size(), 4096u);
  const std::string newer = fixtureText("runner/demo/Budget \xE9\xA2\x84\xE7\xAE\x97.xlsx");
  dir.write("in/Budget.xlsx", newer);

  ChildProcess child = startProgram(dir, earlier.size() / 2);
  const std::string failed = runner::formatStatusRecord(
      runner::formatMessage(runner::lookup("en", "fail"), {"Budget.xlsx", "write out/Budget.xlsx: File too large"}));
  const std::string& output =
      child.readUntil([&](std::string_view out) { return out.find(failed) != std::string_view::npos; }, kPatience);
  EXPECT_TRUE(child.running());
  child.kill();

  EXPECT_NE(output.find(failed), std::string::npos) << output;
  EXPECT_EQ(dir.read("in/Budget.xlsx"), newer);
  EXPECT_EQ(namesIn(dir, "in"), (std::vector<std::string>{"Budget.xlsx", "Budget.xlsx.processed"}));
  EXPECT_EQ(dir.read("out/Budget.xlsx"), earlier);
  EXPECT_EQ(namesIn(dir, "out"), std::vector<std::string>{"Budget.xlsx"});
}

// Waits until the n-th file whose name is an output's temporary name is created
// in the folder watched by `watch` (an inotify descriptor), or until the deadline.
void awaitTemporaryFile(int watch, int n, std::chrono::steady_clock::time_point deadline) {
  alignas(inotify_event) char buffer[4096];
  while (n > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd poller{watch, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&poller, 1, static_cast<int>(left.count())) <= 0) return;
    const ssize_t got = ::read(watch, buffer, sizeof(buffer));
    for (ssize_t pos = 0; pos < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
      if (event->len > 0 && platform::isOutputTemporaryName(event->name)) --n;
      pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// The program killed at random moments while it works, half of the times just
// as an output is being written, and started again: no output name ever holds
// a partial file, every renamed source has a complete output, and what the
// kills left behind is cleared away.
TEST(LockEndToEndTest, KilledAtAnyMomentLeavesOnlyWholeOutputs) {
  constexpr int kBooks = 50;
  TempDir dir("lock-kill");
  dir.write("tasks.txt", "Office | in | out | Kite847\n");
  const std::string book = fixtureText("workbook/basic.xlsx");
  for (int i = 0; i < kBooks; ++i) dir.write("in/book" + std::to_string(i) + ".xlsx", book);
  ASSERT_TRUE(platform::createDirectories(dir.at("out")).has_value());
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.at("out").c_str(), IN_CREATE), 0);
  auto renamed = [&] {
    int count = 0;
    for (const std::string& name : namesIn(dir, "in")) count += name.ends_with(".processed") ? 1 : 0;
    return count;
  };
  auto temporaries = [&] {
    int count = 0;
    for (const std::string& name : namesIn(dir, "out")) count += platform::isOutputTemporaryName(name) ? 1 : 0;
    return count;
  };

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment(0, 150);  // milliseconds
  std::uniform_int_distribution<int> nthOutput(1, 4);
  std::map<std::string, std::set<std::size_t>> sizesSeen;  // under each output name, after each kill
  bool leftTemporary = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (int run = 0; run < 30 && std::chrono::steady_clock::now() < deadline; ++run) {
    const int before = renamed();
    if (before == kBooks) break;
    ChildProcess child = startProgram(dir);
    if (run % 2 == 0) {
      // Within the time a few workbooks take, once the run has locked one.
      while (renamed() == before && child.running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    } else {
      awaitTemporaryFile(watch, nthOutput(random), deadline);
    }
    child.kill();
    leftTemporary = leftTemporary || temporaries() > 0;
    for (const std::string& name : namesIn(dir, "out")) {
      if (!platform::isOutputTemporaryName(name)) sizesSeen[name].insert(dir.read("out/" + name).size());
    }
    char events[4096];  // of this run, which would count in the next
    while (::read(watch, events, sizeof(events)) > 0) {
    }
  }
  ::close(watch);
  if (!leftTemporary) std::printf("no kill landed while an output was written (seed %u)\n", seed);

  // A last run: the rest is locked, and the kills' temporary files go once abandoned.
  ChildProcess child = startProgram(dir);
  child.readUntil([&](std::string_view) { return renamed() == kBooks && temporaries() == 0; }, kPatience);
  child.kill();

  std::vector<std::string> expectedIn;
  std::vector<std::string> expectedOut;
  std::vector<std::string> outputs;
  for (int i = 0; i < kBooks; ++i) {
    expectedIn.push_back("book" + std::to_string(i) + ".xlsx.processed");
    expectedOut.push_back("book" + std::to_string(i) + ".xlsx");
    outputs.push_back(dir.at("out/" + expectedOut.back()));
  }
  std::sort(expectedIn.begin(), expectedIn.end());
  std::sort(expectedOut.begin(), expectedOut.end());
  EXPECT_EQ(namesIn(dir, "in"), expectedIn);
  ASSERT_EQ(namesIn(dir, "out"), expectedOut);
  // Outputs of one workbook under one password all have the same size.
  const std::size_t whole = dir.read("out/book0.xlsx").size();
  for (const auto& [name, sizes] : sizesSeen) {
    EXPECT_EQ(sizes, std::set<std::size_t>{whole}) << name;
  }
  expectOutputsCheck(outputs);
}
#endif

}  // namespace
}  // namespace zarvane::locking
