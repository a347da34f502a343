#include "base/utf.h"

#include <gtest/gtest.h>

namespace zarvane {
namespace {

TEST(Utf, Utf8ToUtf16ReplacesEachInvalidByte) {
  struct Case {
    std::string input;
    std::u16string expected;
  };
  const Case cases[] = {
      {"abc", u"abc"},
      {"\xE4\xB8\xAD", u"\u4E2D"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},                // surrogate pair
      {"a\xFFz", u"a\uFFFDz"},                            // stray byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong form, byte by byte
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xE4\xB8", u"\uFFFD\uFFFD"},                      // truncated sequence
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(utf8ToUtf16(c.input), c.expected) << c.input;
}

TEST(Utf, Utf16ToUtf8ReplacesLoneSurrogates) {
  EXPECT_EQ(utf16ToUtf8(u"\U0001F600x"), "\xF0\x9F\x98\x80x");
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xD800, u'a'}),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xDC00}), "\xEF\xBF\xBD");
}

TEST(Utf, CountsUnitsAndCodePoints) {
  EXPECT_EQ(utf16Length("a\U0001F600\u4E2D"), 4u);
  EXPECT_EQ(codePointCount("a\U0001F600\u4E2D"), 3u);
  EXPECT_EQ(codePointCount("\xFF\xFE"), 2u);
}

TEST(Utf, ValidityOfWholeTexts) {
  for (const char* valid : {"", "abc", "\xEF\xBB\xBF# BOM", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"}) {
    EXPECT_TRUE(isValidUtf8(valid)) << valid;
  }
  // \xD6\xD0\xCE\xC4 is "中文" in GBK.
  for (const char* invalid :
       {"\xD6\xD0\xCE\xC4", "a\xFF", "\xC0\xAF", "\xED\xA0\x80", "x\xE4\xB8", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(isValidUtf8(invalid)) << invalid;
  }
}

}  // namespace
}  // namespace zarvane
