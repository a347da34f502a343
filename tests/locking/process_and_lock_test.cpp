#include "locking/process_and_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf.h"
#include "crypt/fault_injection.h"
#include "locking/lock_fixture.h"
#include "support/zip_inspect.h"
#include "workbook/open.h"

namespace zarvane::locking {
namespace {

using zarvane::testing::inspectZip;

class ProcessAndLockTest : public zarvane::testing::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    ASSERT_TRUE(platform::createDirectories(at("in")).has_value());
    ASSERT_TRUE(platform::createDirectories(at("out")).has_value());
  }
};

TEST(NewFileNameTest, ExtensionReplacedWhateverItsCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"Budget.xls", "Budget.xlsx"},
      {"R.XLS", "R.xlsx"},
      {"Data.XLSX", "Data.xlsx"},
      {"a.b.xlsx", "a.b.xlsx"},
      {".xls", ".xlsx"},
      {"dir/sub/Budget.xls", "Budget.xlsx"},
      {"报表.Xls", "报表.xlsx"},
      {"noextension", "noextension.xlsx"},
  };
  for (const auto& [src, expected] : cases) EXPECT_EQ(newFileNameFor(src), expected) << src;
  EXPECT_EQ(platform::lowerExtension("Budget.XLS"), ".xls");
  EXPECT_EQ(platform::lowerExtension("Budget"), "");
}

// Every failure leaves the source as it was, not renamed, and writes no output.
// All of these lie in the source's bytes: the same bytes fail again, so the
// watch cycle need not read them again before they change.
TEST_F(ProcessAndLockTest, FailuresLeaveEverythingAsItWas) {
  // Our own output locked under another password, made first, is one of the
  // sources that must fail.
  putFixture("in/first.xlsx", "basic.xlsx");
  ASSERT_TRUE(processAndLock(at("in/first.xlsx"), at("out"), "Other1").locked.has_value());
  const Bytes locked = read("out/first.xlsx");

  struct Case {
    const char* name;
    Bytes content;
    const char* message;  // the whole message, or its start when it ends in "..."
  };
  auto fixtureBytes = [](const char* name) { return *platform::readFile(fixture(name)); };
  const Case cases[] = {
      {"empty.xlsx", {}, "zip: not a valid zip file"},
      {"seven.xlsx", Bytes(7, 'P'), "zip: not a valid zip file"},
      {"text.xlsx", Bytes({'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}),
       "zip: not a valid zip file"},
      {"truncated.xlsx", fixtureBytes("truncated.xlsx"), "zip: not a valid zip file"},
      {"legacy.xlsx", fixtureBytes("legacy-renamed.xlsx"), "unsupported workbook file format"},
      {"locked.xlsx", locked, "the workbook is already protected with another password"},
      {"lying.xlsx", fixtureBytes("lying-size.xlsx"),
       "zip: damaged part xl/worksheets/sheet1.xml: larger than its declared size"},
      {"oversized.xlsx", fixtureBytes("oversized.xlsx"), "unzip size exceeds the 16777216000 bytes limit"},
      {"bzip2.xlsx", fixtureBytes("bzip2.xlsx"), "zip: unsupported compression algorithm"},
      {"bad-styles.xlsx", fixtureBytes("bad-styles.xlsx"), "XML syntax error in xl/styles.xml..."},
      {"not-legacy.xls", Bytes(600, 'x'), "XLS转换失败: ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(std::string("in/") + c.name, c.content);
    const Status result = processAndLock(at(std::string("in/") + c.name), at("out"), "Kite847").locked;
    ASSERT_FALSE(result.has_value());
    const std::string expected = c.message;
    if (expected.ends_with("...")) {
      EXPECT_TRUE(result.error().message().starts_with(expected.substr(0, expected.size() - 3)))
          << result.error().message();
    } else {
      EXPECT_EQ(result.error().message(), expected);
    }
    EXPECT_EQ(result.error().kind(), ErrorKind::kContent);
    EXPECT_EQ(read(std::string("in/") + c.name), c.content);
    EXPECT_FALSE(exists(std::string("in/") + c.name + ".processed"));
    EXPECT_FALSE(exists("out/" + newFileNameFor(c.name)));
  }
}

TEST_F(ProcessAndLockTest, MissingSourceAndUncreatableOutputGiveFileSystemMessages) {
  const Status missing = processAndLock(at("in/none.xlsx"), at("out"), "").locked;
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message().starts_with("open " + at("in/none.xlsx") + ": "));
  EXPECT_EQ(missing.error().kind(), ErrorKind::kMoment);  // it may yet arrive

  putFixture("in/book.xlsx", "basic.xlsx");
  const Status noFolder = processAndLock(at("in/book.xlsx"), at("gone"), "pw").locked;
  ASSERT_FALSE(noFolder.has_value());
  EXPECT_TRUE(noFolder.error().message().starts_with("open " + at("gone/book.xlsx") + ": "))
      << noFolder.error().message();
  EXPECT_EQ(noFolder.error().kind(), ErrorKind::kMoment);
  EXPECT_TRUE(exists("in/book.xlsx"));
  EXPECT_FALSE(exists("in/book.xlsx.processed"));
}

TEST_F(ProcessAndLockTest, OutputPathOf207UnitsIsSavedAnd208Fails) {
  putFixture("in/b.xlsx", "basic.xlsx");
  // Chinese characters are one UTF-16 unit but three UTF-8 bytes: the limit
  // counts units.
  const std::string prefix = at("out") + "/";
  const std::size_t used = utf16Length(prefix) + 1 + std::string("b.xlsx").size();
  ASSERT_LT(used + 40, 207u);
  std::string folder;
  for (std::size_t i = 0; i < 40; ++i) folder += "报";
  folder += std::string(207 - used - 40, 'd');
  for (const bool longer : {true, false}) {
    const std::string dest = prefix + folder + (longer ? "e" : "");
    ASSERT_TRUE(platform::createDirectories(dest).has_value());
    ASSERT_EQ(utf16Length(dest + "/b.xlsx"), longer ? 208u : 207u);
    const Status result = processAndLock(at("in/b.xlsx"), dest, "pw").locked;
    if (longer) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), "file path length exceeds maximum limit 207 characters");
      EXPECT_TRUE(platform::listDirectory(dest).entries.empty());
      EXPECT_TRUE(exists("in/b.xlsx"));
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(platform::pathState(dest + "/b.xlsx"), platform::PathState::kExists);
      EXPECT_TRUE(exists("in/b.xlsx.processed"));
    }
  }
}

// The output of the same name is replaced; an earlier processed source is not.
TEST_F(ProcessAndLockTest, LocksReplacesTheOutputAndKeepsEarlierSources) {
  putFixture("in/Data.XLSX", "basic.xlsx");
  putText("in/Data.XLSX.processed", "an older processed source");
  putText("out/Data.xlsx", "an older output");
  const LockOutcome result = processAndLock(at("in/Data.XLSX"), at("out"), "");
  ASSERT_TRUE(result.locked.has_value()) << result.locked.error().message();
  EXPECT_EQ(platform::baseName(result.output), "Data.xlsx");
  EXPECT_EQ(result.renamedTo, at("in/Data.XLSX.2.processed"));
  EXPECT_FALSE(exists("in/Data.XLSX"));
  const std::string older = "an older processed source";
  EXPECT_EQ(read("in/Data.XLSX.processed"), Bytes(older.begin(), older.end()));
  EXPECT_EQ(read("in/Data.XLSX.2.processed"), *platform::readFile(fixture("basic.xlsx")));
  EXPECT_EQ(platform::listDirectory(at("out")).entries.size(), 1u);
  // Empty password: an ordinary package.
  const auto view = inspectZip(read("out/Data.xlsx"));
  ASSERT_TRUE(view.ok);
  EXPECT_NE(view.find("xl/worksheets/sheet1.xml"), nullptr);
}

// The outcome tells the caller all it reports: the output's path and whether
// the source was converted, whether it was locked or not.
TEST_F(ProcessAndLockTest, OutcomeNamesTheOutputAndTheConversion) {
  struct Case {
    const char* source;
    const char* fixture;  // nothing: a few bytes that are no workbook
    bool converted;
  };
  const Case cases[] = {
      {"Book.xlsx", "basic.xlsx", false},
      {"Old.XLS", "../legacy/xlwt-mixed.xls", true},
      {"bad.xlsx", nullptr, false},
      {"bad.Xls", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = std::string("in/") + c.source;
    if (c.fixture) {
      putFixture(source, c.fixture);
    } else {
      putText(source, "not a workbook");
    }
    const LockOutcome outcome = processAndLock(at(source), at("out"), "Kite847");
    EXPECT_EQ(outcome.locked.has_value(), c.fixture != nullptr);
    EXPECT_EQ(outcome.output, platform::joinPath({at("out"), newFileNameFor(c.source)}));
    EXPECT_EQ(outcome.converted, c.converted);
    EXPECT_EQ(outcome.renamedTo, c.fixture ? at(source + ".processed") : std::string());
  }
}

TEST_F(ProcessAndLockTest, PasswordGivesAProtectedFile) {
  putFixture("in/b.xlsx", "basic.xlsx");
  ASSERT_TRUE(processAndLock(at("in/b.xlsx"), at("out"), "Kite847").locked.has_value());
  const Bytes out = read("out/b.xlsx");
  const std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  ASSERT_GE(out.size(), 8u);
  EXPECT_TRUE(std::equal(signature, signature + 8, out.begin()));
}

// Outputs written into the watched folder would be taken again as sources, and
// an .xlsx would be written over itself: refused, whatever path names the folder.
TEST_F(ProcessAndLockTest, RefusesToWriteIntoItsOwnSourceFolder) {
  putFixture("in/book.xlsx", "basic.xlsx");
  putFixture("in/old.xls", "../legacy/xlwt-mixed.xls");
  const Bytes before = read("in/book.xlsx");
  for (const std::string& destDir : {at("in"), at("in") + "/./", at("out") + "/../in"}) {
    for (const char* source : {"in/book.xlsx", "in/old.xls"}) {
      const Status result = processAndLock(at(source), destDir, "pw").locked;
      ASSERT_FALSE(result.has_value()) << destDir;
      EXPECT_EQ(result.error().message(), "the destination folder is the source folder " + at("in"));
    }
  }
  EXPECT_EQ(read("in/book.xlsx"), before);
  EXPECT_FALSE(exists("in/book.xlsx.processed"));
  EXPECT_FALSE(exists("in/old.xlsx"));
  EXPECT_FALSE(exists("in/old.xls.processed"));
}

// A crypto primitive that fails fails the file: no output, not even a
// temporary one, and the source as it was.
TEST_F(ProcessAndLockTest, FailingCryptoPrimitiveLeavesNoOutputAndTheSource) {
  putFixture("in/b.xlsx", "basic.xlsx");
  const Bytes source = read("in/b.xlsx");
  for (const crypt::Primitive primitive :
       {crypt::Primitive::AesSetUp, crypt::Primitive::AesEncrypt, crypt::Primitive::Sha1, crypt::Primitive::Random}) {
    SCOPED_TRACE(static_cast<int>(primitive));
    Status result = fail("not run");
    {
      const crypt::InjectedFailure injected(primitive);
      result = processAndLock(at("in/b.xlsx"), at("out"), "Kite847").locked;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().message().empty());
    EXPECT_EQ(result.error().message().find("Kite847"), std::string::npos);
    EXPECT_EQ(read("in/b.xlsx"), source);
    EXPECT_FALSE(exists("in/b.xlsx.processed"));
    EXPECT_TRUE(platform::listDirectory(at("out")).entries.empty());
  }
  ASSERT_TRUE(processAndLock(at("in/b.xlsx"), at("out"), "Kite847").locked.has_value());
  EXPECT_TRUE(exists("out/b.xlsx"));
}

#ifndef _WIN32
// A source that cannot be renamed (its processed name passes the file system's
// 255-byte limit): the output stays, written and proven, and the outcome fails
// with the rename's reason; renameLocked tries the rename alone.
TEST_F(ProcessAndLockTest, RenameThatFailsKeepsTheOutputAndFails) {
  std::string name;
  for (int i = 0; i < 82; ++i) name += "\xE9\xA2\x84";  // 预: 3 bytes each
  name += ".xlsx";
  if (platform::longestName(at("in")) != 255) GTEST_SKIP() << "names here are not 255 bytes long";
  putFixture("in/" + name, "basic.xlsx");
  const std::string src = at("in/" + name);
  const std::string refused = "rename " + src + " " + src + ".processed: File name too long";
  const LockOutcome outcome = processAndLock(src, at("out"), "Kite847");
  ASSERT_FALSE(outcome.locked.has_value());
  EXPECT_EQ(outcome.locked.error().message(), refused);
  EXPECT_TRUE(outcome.written);
  EXPECT_TRUE(outcome.renamedTo.empty());
  EXPECT_EQ(outcome.output, at("out/" + name));
  const Bytes output = read("out/" + name);
  EXPECT_FALSE(output.empty());
  EXPECT_TRUE(exists("in/" + name));

  const LockOutcome again = renameLocked(src, at("out"));
  ASSERT_FALSE(again.locked.has_value());
  EXPECT_EQ(again.locked.error().message(), refused);
  EXPECT_TRUE(again.written);
  EXPECT_EQ(again.output, outcome.output);
  EXPECT_EQ(read("out/" + name), output);

  // A name that can be renamed is renamed, and nothing written.
  putFixture("in/b.xlsx", "basic.xlsx");
  const LockOutcome renamed = renameLocked(at("in/b.xlsx"), at("out"));
  ASSERT_TRUE(renamed.locked.has_value()) << renamed.locked.error().message();
  EXPECT_EQ(renamed.renamedTo, at("in/b.xlsx.processed"));
  EXPECT_EQ(renamed.output, at("out/b.xlsx"));
  EXPECT_FALSE(exists("out/b.xlsx"));
}
#endif

}  // namespace
}  // namespace zarvane::locking
