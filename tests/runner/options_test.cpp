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
    std::string unknown;
  };
  const Case cases[] = {
      {{}, Request::kRun, ""},
      {{"--version"}, Request::kVersion, ""},
      {{"--help"}, Request::kHelp, ""},
      {{"--version", "--help"}, Request::kVersion, ""},
      {{"--help", "--help"}, Request::kHelp, ""},
      // One argument not understood spoils the line, wherever it stands.
      {{"--help", "--bogus", "--nonsense"}, Request::kMisuse, "--bogus"},
      {{"tasks.txt"}, Request::kMisuse, "tasks.txt"},
      {{"--version="}, Request::kMisuse, "--version="},
      {{"--Help"}, Request::kMisuse, "--Help"},
      {{"-"}, Request::kMisuse, "-"},
      {{""}, Request::kMisuse, ""},
      {{std::string("--help\0x", 8)}, Request::kMisuse, std::string("--help\0x", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Options options = parseOptions(c.arguments);
    EXPECT_EQ(options.request, c.request);
    EXPECT_EQ(options.unknown, c.unknown);
  }
}

TEST(OptionsTest, TextsInBothLanguages) {
  EXPECT_EQ(versionLine("2.2.0"), "zarvane 2.2.0\n");
  EXPECT_EQ(misuseText("en", "--x").rfind("zarvane: unknown option: --x\n\nUsage: zarvane [--help | --version]\n", 0),
            0u);
  // zarvane: 无法识别的选项: --版本 / 用法: ...
  EXPECT_EQ(misuseText("zh", "--\xE7\x89\x88\xE6\x9C\xAC")
                .rfind("zarvane: \xE6\x97\xA0\xE6\xB3\x95\xE8\xAF\x86\xE5\x88\xAB\xE7\x9A\x84\xE9\x80\x89\xE9\xA1\xB9: "
                       "--\xE7\x89\x88\xE6\x9C\xAC\n\n\xE7\x94\xA8\xE6\xB3\x95: zarvane [--help | --version]\n",
                       0),
            0u);
  // Neither a line feed nor a terminal's control sequence passes through.
  EXPECT_EQ(misuseText("en", "--x\n\x1B[2J").find("\x1B"), std::string::npos);
  EXPECT_EQ(misuseText("en", "--x\n\x1B[2J").find("--x\n"), std::string::npos);
  for (const char* lang : {"en", "zh"}) {
    const std::string usage = usageText(lang);
    EXPECT_EQ(usage.back(), '\n') << lang;
    for (const char* flag : {"\n  --help ", "\n  --version "}) EXPECT_NE(usage.find(flag), std::string::npos) << lang;
  }
}

}  // namespace
}  // namespace zarvane::runner
