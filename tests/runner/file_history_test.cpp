#include "runner/file_history.h"

#include <gtest/gtest.h>

namespace zarvane::runner {
namespace {

using namespace std::chrono_literals;
using Verdict = FileHistory::Verdict;

// Times stand still unless a test moves them: the steady clock, the system
// clock, and the files' times, all relative to one start.
class FileHistoryTest : public ::testing::Test {
 protected:
  Now at(std::chrono::milliseconds elapsed) const { return {steadyStart_ + elapsed, systemStart_ + elapsed}; }
  platform::FileSnapshot file(std::uint64_t size, std::chrono::seconds changedAgo,
                              std::chrono::seconds modifiedAgo = 1h) {
    return {size, systemStart_ - modifiedAgo, systemStart_ - changedAgo};
  }

  std::chrono::steady_clock::time_point steadyStart_ = std::chrono::steady_clock::now();
  std::chrono::system_clock::time_point systemStart_ = std::chrono::system_clock::now();
  FileHistory history_;
};

TEST_F(FileHistoryTest, FirstLookBelievesOnlyTimesWellInThePast) {
  struct Case {
    const char* what;
    std::chrono::seconds changedAgo;
    std::chrono::seconds modifiedAgo;
    Verdict first;
  };
  const Case cases[] = {
      {"at rest for an hour", 1h, 1h, Verdict::kReady},
      {"changed a moment ago", 1s, 1s, Verdict::kArriving},
      // A copy that kept its original's modification time: the system's own
      // time of the change is fresh.
      {"copied with an old modification time", 0s, 24h, Verdict::kArriving},
      // A clock ahead of ours: not believed, but not waited for either.
      {"times in the future", -1h, -1h, Verdict::kArriving},
  };
  for (const Case& c : cases) {
    FileHistory history;
    const auto snapshot = file(100, c.changedAgo, c.modifiedAgo);
    EXPECT_EQ(history.look("a.xlsx", snapshot, at(0ms)), c.first) << c.what;
    // Unchanged under our own clock for the settle time: at rest, whatever the times say.
    EXPECT_EQ(history.look("a.xlsx", snapshot, at(kSettleTime - 1ms)), c.first) << c.what;
    EXPECT_EQ(history.look("a.xlsx", snapshot, at(kSettleTime)), Verdict::kReady) << c.what;
  }
}

TEST_F(FileHistoryTest, AFileThatChangesBetweenLooksWaits) {
  EXPECT_EQ(history_.look("a.xlsx", file(100, 1h), at(0ms)), Verdict::kReady);
  // Grown since the last look, though its times claim an hour of rest.
  EXPECT_EQ(history_.look("a.xlsx", file(200, 1h), at(5s)), Verdict::kArriving);
  EXPECT_EQ(history_.look("a.xlsx", file(300, 1h), at(10s)), Verdict::kArriving);
  EXPECT_EQ(history_.look("a.xlsx", file(300, 1h), at(15s)), Verdict::kReady);
  // A status that cannot be read is left to the attempt, which says why.
  EXPECT_EQ(history_.look("b.xlsx", std::nullopt, at(15s)), Verdict::kReady);
}

TEST_F(FileHistoryTest, ContentFailuresWaitForAChangeOthersAreRetried) {
  const auto before = file(100, 1h);
  const auto after = file(101, 1h);
  EXPECT_EQ(history_.look("bad.xlsx", before, at(0ms)), Verdict::kReady);
  EXPECT_TRUE(
      history_.recordFailure("bad.xlsx", Error("zip: not a valid zip file", ErrorKind::kContent), systemStart_));
  EXPECT_EQ(history_.look("bad.xlsx", before, at(5s)), Verdict::kUnchangedFailure);
  ASSERT_NE(history_.failure("bad.xlsx"), nullptr);
  EXPECT_EQ(history_.failure("bad.xlsx")->message(), "zip: not a valid zip file");
  EXPECT_EQ(history_.look("bad.xlsx", after, at(10s)), Verdict::kArriving);
  EXPECT_EQ(history_.look("bad.xlsx", after, at(15s)), Verdict::kReady);

  EXPECT_EQ(history_.look("held.xlsx", before, at(0ms)), Verdict::kReady);
  EXPECT_TRUE(history_.recordFailure("held.xlsx", Error("open held.xlsx: no space left on device"), systemStart_));
  EXPECT_EQ(history_.look("held.xlsx", before, at(5s)), Verdict::kReady);
}

// A file whose output was written but which could not be renamed is only to be
// renamed while it looks as it did; changed, it is locked anew once at rest.
TEST_F(FileHistoryTest, NotRenamedWaitsOnlyForItsRenameWhileUnchanged) {
  const Error refused("rename in/a.xlsx in/a.xlsx.processed: Permission denied");
  EXPECT_EQ(history_.look("a.xlsx", file(100, 1h), at(0ms)), Verdict::kReady);
  EXPECT_TRUE(history_.recordNotRenamed("a.xlsx", refused, systemStart_));
  EXPECT_EQ(history_.look("a.xlsx", file(100, 1h), at(5s)), Verdict::kNotRenamed);
  EXPECT_FALSE(history_.recordNotRenamed("a.xlsx", refused, systemStart_ + 5s));
  EXPECT_EQ(history_.look("a.xlsx", file(200, 1h), at(10s)), Verdict::kArriving);
  EXPECT_EQ(history_.look("a.xlsx", file(200, 1h), at(15s)), Verdict::kReady);
  // The same text after the change is news: the file was locked anew.
  EXPECT_TRUE(history_.recordNotRenamed("a.xlsx", refused, systemStart_ + 15s));
  EXPECT_EQ(history_.recordSuccess("a.xlsx")->count, 3u);
}

// A task's source folder is news when it becomes unreadable (its first look
// included) and when it becomes readable again; the task file when it changes.
TEST_F(FileHistoryTest, FoldersAndTheTaskFileAreNewsOnlyWhenTheyChange) {
  using News = FileHistory::FolderNews;
  EXPECT_EQ(history_.lookAtFolder("t", "in", true), News::kNone);
  EXPECT_EQ(history_.lookAtFolder("u", "gone", false), News::kUnreadable);
  history_.endCycle();
  EXPECT_EQ(history_.lookAtFolder("t", "in", false), News::kUnreadable);
  EXPECT_EQ(history_.lookAtFolder("u", "gone", false), News::kNone);
  history_.endCycle();
  EXPECT_EQ(history_.lookAtFolder("t", "in", true), News::kReadableAgain);
  EXPECT_EQ(history_.lookAtFolder("t", "in2", false), News::kUnreadable);  // another folder: another task
  history_.endCycle();
  // u was not looked at for a cycle: its next look is a first one.
  EXPECT_EQ(history_.lookAtFolder("u", "gone", false), News::kUnreadable);

  using Tasks = FileHistory::TasksNews;
  EXPECT_EQ(history_.readTasks(1), Tasks::kFirst);
  EXPECT_EQ(history_.readTasks(1), Tasks::kSame);
  EXPECT_EQ(history_.readTasks(2), Tasks::kChanged);
  EXPECT_EQ(history_.readTasks(2), Tasks::kSame);
}

// What a record of events needs: a failure that repeats is news only once,
// and again when its text or the file changes; a success after failures is told.
TEST_F(FileHistoryTest, FailuresAreNewsOnlyWhenSomethingChanged) {
  const Error damaged("zip: not a valid zip file", ErrorKind::kContent);
  const Error full("write out/a.xlsx: no space left on device");
  history_.look("a.xlsx", file(100, 1h), at(0ms));
  EXPECT_TRUE(history_.recordFailure("a.xlsx", full, systemStart_));
  history_.look("a.xlsx", file(100, 1h), at(5s));
  EXPECT_FALSE(history_.recordFailure("a.xlsx", full, systemStart_));
  EXPECT_TRUE(history_.recordFailure("a.xlsx", damaged, systemStart_));  // another text
  history_.look("a.xlsx", file(200, 1h), at(10s));
  history_.look("a.xlsx", file(200, 1h), at(15s));
  EXPECT_TRUE(history_.recordFailure("a.xlsx", damaged, systemStart_));  // the file changed
  EXPECT_TRUE(history_.recordSuccess("a.xlsx"));
  EXPECT_EQ(history_.size(), 0u);
  history_.look("b.xlsx", file(100, 1h), at(20s));
  EXPECT_FALSE(history_.recordSuccess("b.xlsx"));
}

// A success after failures tells how many attempts failed, since the first.
TEST_F(FileHistoryTest, SuccessTellsTheFailedAttemptsSinceTheFirst) {
  const Error full("write out/a.xlsx: no space left on device");
  const Error held("open a.xlsx: sharing violation");
  for (int attempt = 0; attempt < 3; ++attempt) {
    history_.look("a.xlsx", file(100, 1h), at(attempt * 5s));
    history_.recordFailure("a.xlsx", attempt < 2 ? full : held, systemStart_ + attempt * 5s);
  }
  const std::optional<FailedAttempts> before = history_.recordSuccess("a.xlsx");
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->count, 3u);
  EXPECT_EQ(before->since, systemStart_);
  // Counted afresh after the success.
  history_.look("a.xlsx", file(100, 1h), at(20s));
  EXPECT_TRUE(history_.recordFailure("a.xlsx", full, systemStart_ + 20s));
  history_.look("a.xlsx", file(100, 1h), at(25s));
  const std::optional<FailedAttempts> again = history_.recordSuccess("a.xlsx");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->count, 1u);
  EXPECT_EQ(again->since, systemStart_ + 20s);
}

// A file refused before it was looked at (a pipe named like a workbook) is
// remembered for its failure alone: its first look still believes its times.
TEST_F(FileHistoryTest, AFailureBeforeAnyLookLeavesTheFirstLookAlone) {
  const Error refused("open a.xlsx: not a regular file");
  EXPECT_TRUE(history_.recordFailure("a.xlsx", refused, systemStart_));
  EXPECT_FALSE(history_.recordFailure("a.xlsx", refused, systemStart_ + 5s));
  EXPECT_EQ(history_.look("a.xlsx", file(100, 1h), at(10s)), Verdict::kReady);
}

TEST_F(FileHistoryTest, OnlyFilesLookedAtInTheCycleAreKept) {
  const Error damaged("zip: not a valid zip file", ErrorKind::kContent);
  for (const char* name : {"a.xlsx", "b.xlsx"}) {
    history_.look(name, file(100, 1h), at(0ms));
    history_.recordFailure(name, damaged, systemStart_);
  }
  history_.endCycle();
  EXPECT_EQ(history_.look("b.xlsx", file(100, 1h), at(5s)), Verdict::kUnchangedFailure);
  history_.endCycle();
  EXPECT_EQ(history_.size(), 1u);
  // a.xlsx went away for a cycle: back, it is a stranger and is read again.
  EXPECT_EQ(history_.look("a.xlsx", file(100, 1h), at(10s)), Verdict::kReady);
  history_.endCycle();
  history_.endCycle();
  EXPECT_EQ(history_.size(), 0u);
}

}  // namespace
}  // namespace zarvane::runner
