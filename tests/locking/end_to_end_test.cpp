// The real program locks a folder of workbooks: every good one is written
// locked into the destination and its source renamed; a bad one stays as it
// is, and its message reaches the status line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "runner/catalogue.h"
#include "runner/status.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zarvane::locking {
namespace {

using namespace std::chrono_literals;
using zarvane::testing::ChildProcess;
using zarvane::testing::TempDir;

constexpr auto kPatience = 90s;  // sanitised builds and emulated Windows start slowly

std::string programPath() { return zarvane::testing::programUnderTest(ZARVANE_PROGRAM); }

// A missing fixture is reported here but doesn't stop the test, which goes on with an empty string
// in its place.
std::string fixtureText(const std::string& relative) {
  auto bytes = platform::readFile(std::string(ZARVANE_FIXTURE_DIR "/") + relative);
  EXPECT_TRUE(bytes.has_value()) << relative;
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(LockEndToEndTest, FolderOfWorkbooksIsLockedAndRenamed) {
  TempDir dir("lock-e2e");
  // One task per line, fields split by bars: name, source folder, destination, password. The
  // second task leaves the password empty, so its output is expected as a plain package.
  dir.write("tasks.txt", "Office | in | out | Kite847\nPlain | plain-in | plain-out |\n");
  const std::string budget = fixtureText("workbook/basic.xlsx");
  dir.write("in/Budget.xlsx", budget);
  // The upper-case extension must still be picked up. The output becomes Odd.xlsx, while the
  // renamed source keeps its own spelling, Odd.XLSX.processed.
  dir.write("in/Odd.XLSX", fixtureText("workbook/odd-names.xlsx"));
  dir.write("in/Legacy.xls", fixtureText("legacy/xlwt-mixed.xls"));
  dir.write("in/broken.xlsx", "not a workbook");
  dir.write("in/notes.txt", "left alone");
  dir.write("plain-in/Open.xlsx", budget);

  // LANG pins the program's messages to English, so they match the "en" catalogue text looked up
  // below.
  auto started = ChildProcess::start(programPath(), dir.path(), {{"LANG", "en_US.UTF-8"}});
  ASSERT_TRUE(started.has_value()) << started.error().message();
  ChildProcess child = std::move(*started);
  auto exists = [&](const char* relative) {
    return platform::pathState(dir.at(relative)) == platform::PathState::kExists;
  };
  // Built with the program's own catalogue and formatter, so rewording the template doesn't break
  // the test; the zip error text, however, must match exactly.
  const std::string failed = runner::formatStatusLine(
      runner::formatMessage(runner::lookup("en", "fail"), {"broken.xlsx", "zip: not a valid zip file"}));
  const std::string& output = child.readUntil(
      [&](std::string_view out) {
        // Waits for the failure line and all four renames together, so the order in which files
        // are handled doesn't matter. The outputs are checked without further waiting, so each
        // rename has to come after its output is written.
        return out.find(failed) != std::string_view::npos && exists("in/Budget.xlsx.processed") &&
               exists("in/Odd.XLSX.processed") && exists("in/Legacy.xls.processed") &&
               exists("plain-in/Open.xlsx.processed");
      },
      kPatience);
  // The program is expected to stay up once the folders are done, so the test has to end it.
  EXPECT_TRUE(child.running());
  child.kill();

  // The wait may also have ended by running out of time; this shows what was printed.
  EXPECT_NE(output.find(failed), std::string::npos) << output;
  for (const char* name : {"out/Budget.xlsx", "out/Odd.xlsx", "out/Legacy.xlsx"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(exists(name));
    // The compound file signature, since an encrypted workbook is stored inside such a file; the
    // old .xls also comes out this way, as .xlsx.
    EXPECT_TRUE(dir.read(name).starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
  }
  // A ZIP local file header: without a password the package is written unencrypted.
  EXPECT_TRUE(dir.read("plain-out/Open.xlsx").starts_with("PK\x03\x04"));
  EXPECT_EQ(dir.read("in/Budget.xlsx.processed"), budget);
  EXPECT_EQ(dir.read("in/broken.xlsx"), "not a workbook");
  EXPECT_FALSE(exists("in/broken.xlsx.processed"));
  EXPECT_FALSE(exists("out/broken.xlsx"));
  EXPECT_EQ(dir.read("in/notes.txt"), "left alone");

#ifndef _WIN32
  // Independent readers decrypt and open what the program wrote.
  if (platform::pathState("/usr/bin/python3") == platform::PathState::kExists) {
    // Only the first element names the pair type; the second converts to it.
    for (const auto& [file, password] : {std::pair{"out/Budget.xlsx", "Kite847"}, {"plain-out/Open.xlsx", ""}}) {
      const std::string command = "/usr/bin/python3 '" ZARVANE_SOURCE_DIR "/tests/locking/oracle_check.py' '" +
                                  dir.at(file) + "' '" + password + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << file;
    }
  }
#endif
}

}  // namespace
}  // namespace zarvane::locking
