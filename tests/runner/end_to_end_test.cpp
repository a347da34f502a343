// Starts the real program in a temporary folder, as a user would, and watches
// what it prints and writes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fs.h"
#include "runner/catalogue.h"
#include "runner/status.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zarvane::runner {
namespace {

using namespace std::chrono_literals;
using zarvane::testing::ChildProcess;
using zarvane::testing::TempDir;

// Sanitised builds and emulated Windows start slowly.
constexpr auto kPatience = 60s;

std::string programPath() { return zarvane::testing::programUnderTest(ZARVANE_PROGRAM); }

// Reports why a start failed and returns nothing. ADD_FAILURE lets the function go on, and the
// fatal ASSERT macros cannot be used in a function that returns a value, so callers must stop by
// themselves with ASSERT_TRUE.
std::optional<ChildProcess> startProgram(const std::string& workDir, const std::string& lang) {
  if (platform::pathState(programPath()) != platform::PathState::kExists) {
    ADD_FAILURE() << "the program has not been built: " << programPath();
    return std::nullopt;
  }
  auto child = ChildProcess::start(programPath(), workDir, {{"LANG", lang}});
  if (!child) {
    ADD_FAILURE() << child.error().message();
    return std::nullopt;
  }
  return std::move(*child);
}

class EndToEndTest : public ::testing::Test {
 protected:
  bool exists(std::string_view relative) const {
    return platform::pathState(dir_.at(relative)) == platform::PathState::kExists;
  }

  TempDir dir_{"e2e"};
};

TEST_F(EndToEndTest, FirstStartInEnglishAndChinese) {
  struct Case {
    const char* lang;
    const char* code;
  };
  for (const Case& c : {Case{"en_US.UTF-8", "en"}, Case{"zh_CN.UTF-8", "zh"}}) {
    SCOPED_TRACE(c.lang);
    // A fresh folder for each language: the first start writes the task file in its own language,
    // and a second start in the same folder would find it there.
    TempDir dir("e2e");
    std::optional<ChildProcess> started = startProgram(dir.path(), c.lang);
    ASSERT_TRUE(started);
    ChildProcess& child = *started;
    // No task has anything to do (./input does not exist), so the first cycle
    // ends on the idle text.
    const std::string idle = formatStatusLine(lookup(c.code, "scan"));
    // The wait can also end without the text, so the find is repeated below.
    const std::string& output =
        child.readUntil([&](std::string_view out) { return out.find(idle) != std::string_view::npos; }, kPatience);
    // Has to be asked before kill().
    EXPECT_TRUE(child.running());
    child.kill();

    // rfind from position 0 matches only at the start, so nothing may come before the banner.
    EXPECT_EQ(output.rfind(bannerLine(c.code), 0), 0u) << output;
    EXPECT_NE(output.find(idle), std::string::npos) << output;
    // The banner ends in a line feed and holds no other, so the first one sits at its size minus
    // one.
    EXPECT_EQ(output.find('\n'), bannerLine(c.code).size() - 1) << "the status line never ends a line";
    EXPECT_EQ(dir.read("tasks.txt"), lookup(c.code, "config"));
    EXPECT_EQ(platform::pathState(dir.at("output")), platform::PathState::kExists);
    EXPECT_EQ(platform::pathState(dir.at("input")), platform::PathState::kMissing);
  }
}

TEST_F(EndToEndTest, WorkbookThatCannotBeLockedIsReportedAndKept) {
  // Of the four fields the second is the source folder and the third the output folder.
  dir_.write("tasks.txt", "t | in | out | pw\n");
  dir_.write("in/broken.xlsx", "not a workbook");
  std::optional<ChildProcess> started = startProgram(dir_.path(), "en_US.UTF-8");
  ASSERT_TRUE(started);
  ChildProcess& child = *started;
  // The carriage return takes the status text back to the left edge. The match stops before the
  // reason, whose wording is not fixed here.
  const std::string failed = "\r[Status] Failed [broken.xlsx]: ";
  const std::string& output =
      child.readUntil([&](std::string_view out) { return out.find(failed) != std::string_view::npos; }, kPatience);
  EXPECT_TRUE(child.running());
  child.kill();
  EXPECT_NE(output.find(failed), std::string::npos) << output;
  // Still under its own name with its old bytes: a failed source is neither renamed nor rewritten.
  EXPECT_EQ(dir_.read("in/broken.xlsx"), "not a workbook");
  EXPECT_TRUE(exists("out"));
  EXPECT_EQ(dir_.read("tasks.txt"), "t | in | out | pw\n");
}

TEST_F(EndToEndTest, GarbageTaskFileKeepsTheProgramRunning) {
  // The length is given because the text holds a NUL byte; without it the string would end after
  // two bytes.
  dir_.write("tasks.txt", std::string("\xFF\xFE\0\x01|\x80\n\n|||\n#|a|b|c", 17));
  // An empty LANG selects English, hence the English idle text.
  std::optional<ChildProcess> started = startProgram(dir_.path(), "");
  ASSERT_TRUE(started);
  ChildProcess& child = *started;
  const std::string idle = formatStatusLine(lookup("en", "scan"));
  const std::string& output =
      child.readUntil([&](std::string_view out) { return out.find(idle) != std::string_view::npos; }, kPatience);
  EXPECT_NE(output.find(idle), std::string::npos) << output;
  EXPECT_TRUE(child.running());
}

}  // namespace
}  // namespace zarvane::runner
