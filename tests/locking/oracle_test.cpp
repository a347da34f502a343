// Locked outputs read by independent tools: msoffcrypto-tool decrypts them,
// openpyxl opens the package. Skipped where /usr/bin/python3 is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "locking/lock_fixture.h"
#include "locking/process_and_lock.h"

namespace zarvane::locking {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

class OracleTest : public zarvane::testing::ScratchFolder {
 protected:
  void SetUp() override {
    if (platform::pathState(kPython) != platform::PathState::kExists) GTEST_SKIP() << "no " << kPython;
    ScratchFolder::SetUp();
  }
  int check(const std::string& output, const std::string& password) {
    const std::string command = std::string(kPython) + " '" ZARVANE_SOURCE_DIR "/tests/locking/oracle_check.py' '" +
                                output + "' '" + password + "'";
    return std::system(command.c_str());
  }
};

TEST_F(OracleTest, ReadersOpenLockedAndPlainOutputs) {
  // Source parts copied as they are and parts rewritten by us, with or without
  // the temporary-file path, must all read back the same; parts spelt with
  // prefixes gain their new elements in their own namespace.
  ASSERT_TRUE(platform::createDirectories(at("out")).has_value());
  for (const char* fixtureName : {"basic.xlsx", "odd-names.xlsx", "prefixed.xlsx"}) {
    for (const char* password : {"Kite847", "", "пароль 密码"}) {
      SCOPED_TRACE(std::string(fixtureName) + " / " + password);
      putFixture("book.xlsx", fixtureName);
      const Status result = processAndLock(at("book.xlsx"), at("out"), password).locked;
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(check(at("out/book.xlsx"), password), 0);
    }
  }
}

TEST_F(OracleTest, ReadersFindWhatMinimalAndStrictSourcesLacked) {
  // A source without a style sheet, one whose workbook is typed by the default
  // for "xml", and one whose properties carry their Strict relationship type:
  // the outputs hold the style sheet, the workbook's override and the
  // Transitional type that readers look for.
  ASSERT_TRUE(platform::createDirectories(at("out")).has_value());
  for (const char* fixtureName : {"minimal.xlsx", "default-typed.xlsx", "strict-properties.xlsx"}) {
    for (const char* password : {"Kite847", ""}) {
      SCOPED_TRACE(std::string(fixtureName) + " / " + password);
      putFixture("book.xlsx", fixtureName);
      const Status result = processAndLock(at("book.xlsx"), at("out"), password).locked;
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(check(at("out/book.xlsx"), password), 0);
    }
  }
}

}  // namespace
}  // namespace zarvane::locking
