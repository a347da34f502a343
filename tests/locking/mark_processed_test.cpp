#include "locking/mark_processed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locking/lock_fixture.h"

namespace zarvane::locking {
namespace {

class MarkProcessedTest : public zarvane::testing::ScratchFolder {};

TEST(ProcessedPathTest, NumberedFromTwo) {
  EXPECT_EQ(processedPath("in/Budget.xlsx", 1), "in/Budget.xlsx.processed");
  EXPECT_EQ(processedPath("in/Budget.xlsx", 2), "in/Budget.xlsx.2.processed");
  EXPECT_EQ(processedPath("Budget.xls", 17), "Budget.xls.17.processed");
}

// The first free name is taken; whatever holds the others stays as it was.
TEST_F(MarkProcessedTest, FirstFreeNameAndNothingReplaced) {
  struct Case {
    std::vector<std::string> taken;  // suffixes after "Budget.xlsx"; a trailing "/" makes a folder
    std::string chosen;
  };
  const Case cases[] = {
      {{}, ".processed"},
      {{".processed"}, ".2.processed"},
      {{".processed", ".2.processed"}, ".3.processed"},
      {{".processed", ".3.processed"}, ".2.processed"},
      {{".2.processed"}, ".processed"},
      {{".processed/"}, ".2.processed"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    const std::string folder = "case" + std::to_string(++number) + "/";
    ASSERT_TRUE(platform::createDirectories(at(folder)).has_value());
    const std::string book = folder + "Budget.xlsx";
    putText(book, "newest");
    for (const std::string& suffix : c.taken) {
      if (suffix.ends_with("/")) {
        ASSERT_TRUE(platform::createDirectories(at(book + suffix)).has_value());
      } else {
        putText(book + suffix, "earlier " + suffix);
      }
    }
    auto marked = markProcessed(at(book));
    ASSERT_TRUE(marked.has_value()) << marked.error().message();
    EXPECT_EQ(*marked, at(book + c.chosen));
    EXPECT_EQ(read(book + c.chosen), Bytes({'n', 'e', 'w', 'e', 's', 't'}));
    EXPECT_FALSE(exists(book));
    for (const std::string& suffix : c.taken) {
      if (!suffix.ends_with("/")) {
        const std::string text = "earlier " + suffix;
        EXPECT_EQ(read(book + suffix), Bytes(text.begin(), text.end()));
      }
    }
  }
}

TEST_F(MarkProcessedTest, MissingSourceFails) {
  auto marked = markProcessed(at("gone.xlsx"));
  ASSERT_FALSE(marked.has_value());
  EXPECT_TRUE(marked.error().message().starts_with("rename " + at("gone.xlsx") + " ")) << marked.error().message();
  EXPECT_FALSE(exists("gone.xlsx.processed"));
}

}  // namespace
}  // namespace zarvane::locking
