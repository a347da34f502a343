/*
 * Feeds argument lists to parseOptions and checks the request, the argument at fault, the kind of
 * misuse, the folder and the language it gives back. The parsed result of a bad command line then
 * goes to misuseText, whose output must name the fault and continue with the usage. The texts are
 * checked in English and Chinese, and an argument's control characters must not reach the output.
 */
#include "runner/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvane::runner {
namespace {

TEST(OptionsTest, ParsesTheFlags) {
  struct Case {
    std::vector<std::string> arguments;
    Request request;
    std::string argument;  // kMisuse: the one at fault
    // The default initializers let a row stop early. As the fields are filled in order, a row that
    // sets the misuse or the language must still spell out an empty folder before it.
    std::string folder = {};
    Misuse misuse = Misuse::kNone;
    std::string lang = {};
  };
  // An option that takes a value consumes the next argument even if it looks like a flag. So
  // "--folder --once" stays kRun with the folder "--once", while "--lang --help" is a misuse that
  // names "--help". The row with a NUL gives the length 8 (6 + 1 + 1), because without it the
  // string would end at the NUL and become a plain "--help".
  const Case cases[] = {
      {{}, Request::kRun, ""},
      {{"--version"}, Request::kVersion, ""},
      {{"--help"}, Request::kHelp, ""},
      {{"--version", "--help"}, Request::kVersion, ""},
      {{"--help", "--help"}, Request::kHelp, ""},
      {{"--once"}, Request::kOnce, ""},
      {{"--check"}, Request::kCheck, ""},
      {{"--check", "--check"}, Request::kCheck, ""},
      {{"--install-service"}, Request::kInstallService, ""},
      {{"--uninstall-service"}, Request::kUninstallService, ""},
      {{"--service", "--folder", "C:\\data"}, Request::kService, "", "C:\\data"},
      {{"--folder", "a", "--once", "--folder", "b"}, Request::kOnce, "", "b"},
      {{"--folder", "--once"}, Request::kRun, "", "--once"},
      // A text request wins over an action, even over a conflict.
      {{"--once", "--help"}, Request::kHelp, ""},
      {{"--once", "--check", "--version"}, Request::kVersion, ""},
      {{"--once", "--check"}, Request::kMisuse, "--check", "", Misuse::kConflict},
      {{"--folder"}, Request::kMisuse, "--folder", "", Misuse::kNoFolder},
      {{"--lang", "zh", "--install-service"}, Request::kInstallService, "", "", Misuse::kNone, "zh"},
      {{"--lang", "zh", "--once", "--lang", "en"}, Request::kOnce, "", "", Misuse::kNone, "en"},
      {{"--lang"}, Request::kMisuse, "--lang", "", Misuse::kLanguage},
      {{"--lang", "ZH"}, Request::kMisuse, "ZH", "", Misuse::kLanguage},
      {{"--lang", "--help"}, Request::kMisuse, "--help", "", Misuse::kLanguage},
      {{"--lang", "zh", "--help"}, Request::kHelp, "", "", Misuse::kNone, "zh"},
      // One argument not understood spoils the line, wherever it stands.
      {{"--help", "--bogus", "--nonsense"}, Request::kMisuse, "--bogus", "", Misuse::kUnknown},
      {{"--once", "--bogus"}, Request::kMisuse, "--bogus", "", Misuse::kUnknown},
      {{"tasks.txt"}, Request::kMisuse, "tasks.txt", "", Misuse::kUnknown},
      {{"--version="}, Request::kMisuse, "--version=", "", Misuse::kUnknown},
      {{"--Help"}, Request::kMisuse, "--Help", "", Misuse::kUnknown},
      {{"-"}, Request::kMisuse, "-", "", Misuse::kUnknown},
      {{""}, Request::kMisuse, "", "", Misuse::kUnknown},
      {{std::string("--help\0x", 8)}, Request::kMisuse, std::string("--help\0x", 8), "", Misuse::kUnknown},
  };
  for (const Case& c : cases) {
    // All rows fail at the same source lines, so the trace shows which argument list was being
    // parsed.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Options options = parseOptions(c.arguments);
    EXPECT_EQ(options.request, c.request);
    EXPECT_EQ(options.argument, c.argument);
    EXPECT_EQ(options.misuse, c.misuse);
    // What folder and language hold after a misuse is left open, so a row for a misuse doesn't pin
    // them.
    if (c.request != Request::kMisuse) {
      EXPECT_EQ(options.folder, c.folder);
      EXPECT_EQ(options.lang, c.lang);
    }
  }
}

TEST(OptionsTest, TextsInBothLanguages) {
  EXPECT_EQ(versionLine("2.2.0"), "zarvane 2.2.0\n");
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the usage text free to change.
  EXPECT_EQ(
      misuseText("en", parseOptions(std::vector<std::string>{"--x"}))
          .rfind("zarvane: unknown option: --x\n\nUsage: zarvane [--once | --check] [--folder FOLDER] [--lang en|zh]\n",
                 0),
      0u);
  // zarvane: 无法识别的选项: --版本 / 用法: ...
  EXPECT_EQ(misuseText("zh", parseOptions(std::vector<std::string>{"--\xE7\x89\x88\xE6\x9C\xAC"}))
                .rfind("zarvane: \xE6\x97\xA0\xE6\xB3\x95\xE8\xAF\x86\xE5\x88\xAB\xE7\x9A\x84\xE9\x80\x89\xE9\xA1\xB9: "
                       "--\xE7\x89\x88\xE6\x9C\xAC\n\n\xE7\x94\xA8\xE6\xB3\x95: zarvane [--once | --check] [--folder "
                       "\xE7\x9B\xAE\xE5\xBD\x95] [--lang en|zh]\n",
                       0),
            0u);
  // Neither a line feed nor a terminal's control sequence passes through.
  EXPECT_EQ(misuseText("en", parseOptions(std::vector<std::string>{"--x\n\x1B[2J"})).find('\x1B'), std::string::npos);
  // This fails if the line feed is kept, and also if the argument is cut off at it, since the
  // message's own line end would then follow "--x".
  EXPECT_EQ(misuseText("en", parseOptions(std::vector<std::string>{"--x\n\x1B[2J"})).find("--x\n"), std::string::npos);
  for (const char* lang : {"en", "zh"}) {
    const std::string usage = usageText(lang);
    EXPECT_EQ(usage.back(), '\n') << lang;
    // The line feed and indent demand an entry of its own for each flag. A bare "--once " would
    // already be found in the synopsis, in "[--once | --check]".
    for (const char* flag : {"\n  --help ", "\n  --version ", "\n  --once ", "\n  --check ", "\n  --folder ",
                             "\n  --lang ", "\n  --install-service ", "\n  --uninstall-service ", "\n  --service "})
      EXPECT_NE(usage.find(flag), std::string::npos) << lang;
  }
}

}  // namespace
}  // namespace zarvane::runner
