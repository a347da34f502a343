#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace zarvane::platform {
namespace {

TEST(ClockTest, LocalTimeInIso8601WithItsOffset) {
  const std::string now = localTimestamp(std::chrono::system_clock::now());
  ASSERT_EQ(now.size(), 25u) << now;
  for (const std::size_t digit : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 23, 24}) {
    EXPECT_TRUE(now[digit] >= '0' && now[digit] <= '9') << now;
  }
  EXPECT_EQ(now.substr(4, 1) + now.substr(7, 1) + now.substr(10, 1) + now.substr(13, 1) + now.substr(16, 1) +
                now.substr(22, 1),
            "--T:::")
      << now;
  EXPECT_TRUE(now[19] == '+' || now[19] == '-') << now;
}

#ifndef _WIN32
TEST(ClockTest, OffsetsEastAndWestOfUtc) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved != nullptr ? saved : "";
  const auto instant = std::chrono::system_clock::from_time_t(1800000000);  // 2027-01-15T08:00:00Z
  const std::pair<const char*, const char*> cases[] = {
      {"UTC0", "2027-01-15T08:00:00+00:00"},
      {"CST-8", "2027-01-15T16:00:00+08:00"},
      {"IST-5:30", "2027-01-15T13:30:00+05:30"},
      {"EST5", "2027-01-15T03:00:00-05:00"},
  };
  for (const auto& [zone, expected] : cases) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(localTimestamp(instant), expected) << zone;
  }
  if (saved != nullptr) {
    ::setenv("TZ", previous.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}
#endif

}  // namespace
}  // namespace zarvane::platform
