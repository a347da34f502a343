// Every output is read back before its source is renamed: an output whose bytes
// are spoiled after they were handed to the file system (through the fault
// seam) is caught, whatever part of it was hit, for small and large workbooks
// and converted ones, protected (by either encryption) or not; nothing is
// renamed, an earlier output stays, and the next attempt without the fault
// locks the workbook.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "locking/known_answers.h"
#include "locking/lock_fixture.h"
#include "locking/process_and_lock.h"
#include "platform/fault_seam.h"
#include "platform/output_file.h"
#include "support/zip_inspect.h"
#include "workbook/new_workbook.h"
#include "workbook/package.h"
#include "zip/inflater.h"

namespace zarvane::locking {
namespace {

// A workbook whose output is several MiB: random texts barely compress, so the
// output streams out in many writes and its package fills regular sectors.
Bytes largeWorkbook() {
  workbook::NewWorkbook book;
  std::mt19937 random(21);
  for (std::uint32_t row = 1; row <= 12000; ++row) {
    std::string texts[6];
    std::string_view views[6];
    for (int c = 0; c < 6; ++c) {
      for (int k = 0; k < 40; ++k) texts[c].push_back(static_cast<char>('!' + random() % 90));
      views[c] = texts[c];
    }
    EXPECT_TRUE(book.setRowTexts(0, row, 1, views).has_value());
  }
  workbook::Workbook finished = std::move(book).finish();
  auto bytes = workbook::packageWorkbook(finished);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : Bytes();
}

struct Source {
  const char* name;     // in the source folder
  const char* fixture;  // under tests/fixtures/workbook, or nothing for the large one
};

class ReadBackTest : public zarvane::testing::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    ASSERT_TRUE(platform::createDirectories(at("in")).has_value());
    ASSERT_TRUE(platform::createDirectories(at("out")).has_value());
  }
  void place(const Source& source) {
    if (source.fixture != nullptr) {
      putFixture(std::string("in/") + source.name, source.fixture);
    } else {
      static const Bytes large = largeWorkbook();
      put(std::string("in/") + source.name, large);
    }
  }
};

TEST_F(ReadBackTest, SpoiledOutputIsCaughtAndTheNextAttemptLocks) {
  const Source sources[] = {
      {"small.xlsx", "basic.xlsx"}, {"large.xlsx", nullptr}, {"old.xls", "../legacy/xlwt-mixed.xls"}};
  // Where the spoiled bytes start: the head (compound file header, or the
  // first local header), a little way in, the middle, and past the end (the
  // file's last bytes: the mini stream with EncryptionInfo, or the end record).
  const double places[] = {0.0, 0.1, 0.5, 2.0};
  for (const Source& source : sources) {
    for (const auto& [password, encryption] :
         {std::pair{"", Encryption::kStandard}, {"Kite847", Encryption::kStandard}, {"Kite847", Encryption::kAgile}}) {
      place(source);
      const std::string output = "out/" + newFileNameFor(source.name);
      putText(output, "an earlier output");
      const Bytes earlier = read(output);
      // The output's size, from a first lock into another folder.
      ASSERT_TRUE(platform::createDirectories(at("probe")).has_value());
      auto probe = processAndLock(at(std::string("in/") + source.name), at("probe"), password, encryption);
      ASSERT_TRUE(probe.locked) << probe.locked.error().message();
      const std::uint64_t size = read("probe/" + newFileNameFor(source.name)).size();
      ASSERT_TRUE(platform::renameFile(probe.renamedTo, at(std::string("in/") + source.name)).has_value());
      if (source.fixture == nullptr) {
        EXPECT_GT(size, std::uint64_t{2} << 20);
      }

      for (const double place : places) {
        SCOPED_TRACE(std::string(source.name) + " password '" + password + "'" +
                     (encryption == Encryption::kAgile ? " agile" : "") + " at " + std::to_string(place));
        const platform::fault::SpoiledOutputs spoiled(static_cast<std::uint64_t>(place * static_cast<double>(size)), 1);
        const auto locked = processAndLock(at(std::string("in/") + source.name), at("out"), password, encryption);
        ASSERT_FALSE(locked.locked);
        EXPECT_EQ(locked.locked.error().reason(), ErrorReason::kReadBack) << locked.locked.error().message();
        EXPECT_EQ(locked.locked.error().kind(), ErrorKind::kMoment);
        EXPECT_TRUE(exists(std::string("in/") + source.name));
        EXPECT_FALSE(exists(std::string("in/") + source.name + ".processed"));
        EXPECT_EQ(read(output), earlier);
        EXPECT_EQ(platform::listDirectory(at("out")).entries.size(), 1u) << "a temporary file was left";
      }
      const auto locked = processAndLock(at(std::string("in/") + source.name), at("out"), password, encryption);
      ASSERT_TRUE(locked.locked) << locked.locked.error().message();
      EXPECT_TRUE(exists(std::string("in/") + source.name + ".processed"));
      EXPECT_NE(read(output), earlier);
      if (*password == '\0') {
        EXPECT_TRUE(zarvane::testing::inspectZip(read(output)).ok);
      }
      std::filesystem::remove(platform::toPath(locked.renamedTo));
      std::filesystem::remove(platform::toPath(at(output)));
    }
  }
}

// Each engine's check fails in turn when its answer is spoiled, and names it.
TEST(KnownAnswersTest, EveryEngineAnswersRightAndAWrongAnswerNamesIt) {
  EXPECT_EQ(wrongEngine(), std::nullopt);
  for (const std::string_view engine :
       {"SHA-1", "SHA-512", "HMAC-SHA-512", "AES-128", "AES-256-CBC", "key derivation (SHA-1)",
        "key derivation (SHA-512)", "CRC-32", "inflate (zlib)", "inflate (igzip)", "Deflate"}) {
    SCOPED_TRACE(engine);
    const auto wrong = [&] {
      const platform::fault::SpoiledAnswer spoiled(engine);
      return wrongEngine();
    }();
    if (engine == "inflate (igzip)" && !zip::Inflater::create(zip::Inflater::Engine::kIsal)) {
      EXPECT_EQ(wrong, std::nullopt);  // a build without igzip has no such engine
      continue;
    }
    EXPECT_EQ(wrong, engine);
  }
}

}  // namespace
}  // namespace zarvane::locking
