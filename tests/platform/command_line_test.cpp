#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/instance_lock.h"
#include "support/temp_dir.h"

namespace zarvane::platform {
namespace {

// The service's command line is read back by CommandLineToArgvW: backslashes
// are literal except before a quote, where they are doubled.
TEST(QuoteWindowsArgumentTest, ReadsBackAsItIs) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"C:\\Program Files\\zarvane.exe", "\"C:\\Program Files\\zarvane.exe\""},
      {"\\\\server\\share\\", "\"\\\\server\\share\\\\\""},  // a trailing backslash doubled
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"\\\\?\\D:\\财务", "\"\\\\?\\D:\\财务\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteWindowsArgument(c.argument), c.quoted) << c.argument;
}

// Within one process too, a second lock on the same file is refused as busy
// and the first one's end frees it.
TEST(InstanceLockTest, SecondLockIsBusyUntilTheFirstEnds) {
  const zarvane::testing::TempDir dir("lock");
  const std::string path = dir.at("zarvane.lock");
  {
    Result<InstanceLock> first = InstanceLock::take(path);
    ASSERT_TRUE(first) << first.error().message();
    Result<InstanceLock> second = InstanceLock::take(path);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), ErrorKind::kBusy);
  }
  EXPECT_TRUE(InstanceLock::take(path));
  Result<InstanceLock> missing = InstanceLock::take(dir.at("no/such/folder/zarvane.lock"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().kind(), ErrorKind::kBusy);
}

}  // namespace
}  // namespace zarvane::platform
