/*
 * Pins the texts the program shows and the rules for picking and filling them. A LANG value
 * chooses a language code, lookup turns code and key into a template, and formatMessage puts the
 * arguments in its places; bannerLine gives its line directly. The table msgs is also read on its
 * own, so that the two languages can be compared as whole sets of keys. Expected texts are exact,
 * so changing a pinned word in the catalogue means changing it here.
 */
#include "runner/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zarvane::runner {
namespace {

// The match is a plain search: "xx.zh" counts although zh is not at the start, while "ZH_CN" and
// "Zh_CN" fall to English because case matters.
TEST(CatalogueTest, ChoosesChineseOnlyWhenLangContainsLowerCaseZh) {
  struct Case {
    const char* lang;
    const char* expected;
  };
  for (const Case& c :
       {Case{"", "en"}, Case{"en_US.UTF-8", "en"}, Case{"de_DE", "en"}, Case{"C", "en"}, Case{"zh_CN.UTF-8", "zh"},
        Case{"zh_TW.UTF-8", "zh"}, Case{"zh", "zh"}, Case{"ZH_CN", "en"}, Case{"Zh_CN", "en"}, Case{"xx.zh", "zh"}}) {
    EXPECT_EQ(chooseLanguage(c.lang), c.expected) << "LANG=" << c.lang;
  }
}

TEST(CatalogueTest, BothLanguagesHoldTheSameKeys) {
  std::set<std::string> en, zh;
  for (const Message& message : msgs) {
    // Must hold before the insert below, which would put a message of a third language into the zh
    // set. ASSERT ends the test there.
    ASSERT_TRUE(message.lang == "en" || message.lang == "zh");
    (message.lang == "en" ? en : zh).insert(std::string(message.key));
  }
  // Sets ignore order and repeats: this finds a key missing on one side, not one entered twice.
  EXPECT_EQ(en, zh);
  // At least the texts of the console and the example task file, the log's,
  // the command line's, a second instance's, --check's and the service's.
  const std::set<std::string> keys = {"banner",
                                      "scan",
                                      "proc",
                                      "success",
                                      "fail",
                                      "config",
                                      "notutf8",
                                      "engine-failed",
                                      "readback",
                                      "not-renamed",
                                      "log-started",
                                      "log-file",
                                      "log-locked",
                                      "log-converted",
                                      "log-after-failures",
                                      "log-failed",
                                      "log-renamed",
                                      "log-line-not-used",
                                      "log-reason-notutf8",
                                      "log-reason-fields",
                                      "log-reason-long",
                                      "log-line-note",
                                      "log-note-encryption",
                                      "log-folder-unreadable",
                                      "log-folder-readable",
                                      "log-tasks-changed",
                                      "log-shared-source",
                                      "log-stopped",
                                      "usage",
                                      "unknown-option",
                                      "missing-folder",
                                      "conflict",
                                      "already-running",
                                      "no-task",
                                      "check-task",
                                      "check-summary",
                                      "check-encryption",
                                      "service-installed",
                                      "service-removed",
                                      "service-admin",
                                      "service-unsupported"};
  // Checking English is enough, as the two sets were compared above. Further keys in the catalogue
  // are allowed.
  for (const std::string& key : keys) EXPECT_TRUE(en.contains(key)) << key;
}

// The locking layer tags a read-back failure (ErrorReason::kReadBack) and
// gives only what differed; the cycle puts the catalogue's words before it
// (WatchCycleTest.ReadBackFailureIsWordedByTheCatalogue). The English words
// are the ones the program has always shown; the Chinese are its own.
TEST(CatalogueTest, ReadBackFailureIsWordedInEachLanguage) {
  EXPECT_EQ(lookup("en", "readback"), "the output did not read back as written: ");
  // Equal texts would mean that the Chinese entry shows the English words.
  EXPECT_NE(lookup("zh", "readback"), lookup("en", "readback"));
}

TEST(CatalogueTest, BannerLines) {
  // The line feed belongs to the banner; EndToEndTest relies on it being the last character.
  EXPECT_EQ(bannerLine("en"), "zarvane v2.2.0 | Universal Excel Auto-Lock (XLS/XLSX) | https://zarvane.example/\n");
  EXPECT_EQ(bannerLine("zh"),
            "zarvane v2.2.0 | Excel \xE5\x85\xA8\xE6\xA0\xBC\xE5\xBC\x8F(\xE5\x90\xAB.xls)"
            "\xE8\x87\xAA\xE5\x8A\xA8\xE5\x8C\x96\xE5\x8A\xA0\xE9\x94\x81 | https://zarvane.example/\n");
}

// Arguments fill the %s places from left to right: for success the first is the source and the
// second the output.
TEST(CatalogueTest, StatusTextsInBothLanguages) {
  EXPECT_EQ(formatMessage(lookup("en", "proc"), {"a.xls"}), "Processing [a.xls] -> Rebuilding and Locking...");
  EXPECT_EQ(formatMessage(lookup("en", "success"), {"a.xls", "a.xlsx"}), "Success [a.xls]: Locked to a.xlsx");
  EXPECT_EQ(formatMessage(lookup("en", "fail"), {"a.xls", "open a.xls: denied"}), "Failed [a.xls]: open a.xls: denied");
  EXPECT_EQ(lookup("en", "scan"), "Monitoring (Auto-converting .xls to encrypted .xlsx) ...");
  // 成功 [a.xls]: 已加密至 a.xlsx
  EXPECT_EQ(formatMessage(lookup("zh", "success"), {"a.xls", "a.xlsx"}),
            "\xE6\x88\x90\xE5\x8A\x9F [a.xls]: \xE5\xB7\xB2\xE5\x8A\xA0\xE5\xAF\x86\xE8\x87\xB3 a.xlsx");
  // 失败 [a.xls]: boom
  EXPECT_EQ(formatMessage(lookup("zh", "fail"), {"a.xls", "boom"}), "\xE5\xA4\xB1\xE8\xB4\xA5 [a.xls]: boom");
  EXPECT_EQ(formatMessage(lookup("en", "notutf8"), {"tasks.txt", "3"}),
            "tasks.txt line 3 is not UTF-8 text and is not used: save the file as UTF-8");
  // tasks.txt 第 3 行不是 UTF-8 文本, 未被使用: 请将该文件另存为 UTF-8 编码
  EXPECT_EQ(formatMessage(lookup("zh", "notutf8"), {"tasks.txt", "3"}),
            "tasks.txt \xE7\xAC\xAC 3 \xE8\xA1\x8C\xE4\xB8\x8D\xE6\x98\xAF UTF-8 \xE6\x96\x87\xE6\x9C\xAC, "
            "\xE6\x9C\xAA\xE8\xA2\xAB\xE4\xBD\xBF\xE7\x94\xA8: \xE8\xAF\xB7\xE5\xB0\x86\xE8\xAF\xA5\xE6\x96\x87"
            "\xE4\xBB\xB6\xE5\x8F\xA6\xE5\xAD\x98\xE4\xB8\xBA UTF-8 \xE7\xBC\x96\xE7\xA0\x81");
}

TEST(CatalogueTest, ArgumentsAreInsertedVerbatim) {
  // A file name may contain directives of its own; they must not be expanded.
  EXPECT_EQ(formatMessage("Success [%s]: Locked to %s", {"100%s %v.xls", "100%s %v.xlsx"}),
            "Success [100%s %v.xls]: Locked to 100%s %v.xlsx");
  // "% " and "%d" stay as they are. The one argument fills the first %s; the second, with nothing
  // left for it, becomes empty, which leaves the blank at the end.
  EXPECT_EQ(formatMessage("50% done %d [%s] %s", {"x"}), "50% done %d [x] ");
  // A % as the last character has nothing after it to inspect and must come out unchanged.
  EXPECT_EQ(formatMessage("tail %", {}), "tail %");
}

TEST(CatalogueTest, UnknownLookupsDoNotFail) {
  // An unknown language falls back to English; an unknown key comes back as its own text, so a gap
  // shows in the output instead of failing.
  EXPECT_EQ(lookup("fr", "scan"), lookup("en", "scan"));
  EXPECT_EQ(lookup("en", "nonexistent"), "nonexistent");
}

}  // namespace
}  // namespace zarvane::runner
