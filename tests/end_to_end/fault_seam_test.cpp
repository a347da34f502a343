// The program with its fault seam armed (fault_seam_main.cpp), started as a
// user would: an output spoiled after it was written is caught, said so, and
// the workbook locked at the next cycle; an engine that answers wrongly at
// start-up locks nothing, and the status line and the log name it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "locking/process_and_lock.h"
#include "platform/fs.h"
#include "runner/catalogue.h"
#include "runner/status.h"
#include "runner/watch_cycle.h"
#include "support/child_process.h"
#include "support/fixture.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace zarvane::runner {
namespace {

using namespace std::chrono_literals;
using namespace zarvane::testing;

std::optional<ChildProcess> startProgram(const TempDir& dir, const ChildProcess::Variables& variables) {
  return zarvane::testing::startProgram(faultSeamProgramPath(), dir.path(), variables);
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

// The first output of each task is spoiled: a protected workbook and a
// converted one, plain. Both fail with the read-back text (in Chinese here)
// and are locked at the next cycle; the earlier output stays until then.
TEST(FaultSeamEndToEndTest, SpoiledOutputIsLockedAtTheNextCycle) {
  TempDir dir("seam");
  dir.write("tasks.txt", "locked | in | out | Kite847\nplain | in2 | out2 |\n");
  const std::string budget = fixtureText("workbook/basic.xlsx");
  dir.write("in/Budget.xlsx", budget);
  dir.write("in2/Old.xls", fixtureText("legacy/xlwt-mixed.xls"));
  dir.write("out/Budget.xlsx", "an earlier output");
  std::optional<ChildProcess> started =
      startProgram(dir, {{"LANG", "zh_CN.UTF-8"}, {"ZARVANE_TEST_SPOIL_OUTPUTS", "2"}});
  ASSERT_TRUE(started);
  ChildProcess& child = *started;
  // The cycle's last failure stays on the status line through the pause.
  const std::string failed = formatMessage(lookup("zh", "fail"), {"Old.xls", lookup("zh", "readback")});
  const std::string& output = child.readUntil(
      [&](std::string_view out) {
        return out.find(failed) != std::string_view::npos && exists(dir, "in/Budget.xlsx.processed") &&
               exists(dir, "in2/Old.xls.processed");
      },
      kPatience);
  EXPECT_TRUE(child.running());
  child.kill();
  EXPECT_NE(output.find(failed), std::string::npos) << output;
  EXPECT_EQ(dir.read("in/Budget.xlsx.processed"), budget);
  EXPECT_NE(dir.read("out/Budget.xlsx"), "an earlier output");
  EXPECT_TRUE(exists(dir, "out2/Old.xlsx"));
  const std::string log = dir.read("zarvane.log");
  EXPECT_EQ(count(log, lookup("zh", "readback")), 2u) << log;
  const std::string afterOneFailure = formatMessage(lookup("zh", "log-after-failures"), {"1", ""});
  EXPECT_EQ(count(log, afterOneFailure.substr(0, afterOneFailure.find('1') + 1)), 2u) << log;
}

// An engine that answers wrongly: the workbook stays as it is, the status line
// says which engine (shown again every cycle on a console; where there is
// none, written once, as the failure only repeats), and so does the log.
TEST(FaultSeamEndToEndTest, WrongEngineLocksNothingAndSaysWhich) {
  TempDir dir("seam");
  dir.write("tasks.txt", "locked | in | out | Kite847\n");
  const std::string budget = fixtureText("workbook/basic.xlsx");
  dir.write("in/Budget.xlsx", budget);
  std::optional<ChildProcess> started =
      startProgram(dir, {{"LANG", "en_US.UTF-8"}, {"ZARVANE_TEST_WRONG_ENGINE", "AES-128"}});
  ASSERT_TRUE(started);
  ChildProcess& child = *started;
  const std::string halted = formatMessage(lookup("en", "engine-failed"), {"AES-128"});
  const std::string failed = formatMessage(lookup("en", "fail"), {"Budget.xlsx", halted});
  const std::string proc = formatMessage(lookup("en", "proc"), {"Budget.xlsx"});
  const std::string atFailure = child.readUntil(
      [&](std::string_view out) { return count(out, failed) >= 1 && count(out, proc) >= 1; }, kPatience);
  // The failure is of the moment: the next cycle tries again, and fails alike.
  const std::string& output = child.readUntil([](std::string_view) { return false; }, kCyclePause + 1s);
  EXPECT_TRUE(child.running());
  child.kill();
  EXPECT_EQ(count(output, failed), 1u) << output;
  EXPECT_EQ(output, atFailure);
  EXPECT_EQ(dir.read("in/Budget.xlsx"), budget);
  EXPECT_FALSE(exists(dir, "in/Budget.xlsx.processed"));
  EXPECT_FALSE(exists(dir, "out/Budget.xlsx"));
  const std::string log = dir.read("zarvane.log");
  EXPECT_NE(log.find("| " + halted + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("reason: " + halted), std::string::npos) << log;
}

}  // namespace
}  // namespace zarvane::runner
