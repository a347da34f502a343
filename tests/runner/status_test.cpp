#include "runner/status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/utf.h"

namespace zarvane::runner {
namespace {

using namespace std::chrono_literals;

TEST(StatusLineTest, PadsByCodePoints) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string sixty(60, 'x');
  const std::string chinese = "\xE6\x88\x90\xE5\x8A\x9F";  // 成功: 2 code points, 6 bytes
  const Case cases[] = {
      {"", "\r[Status] " + std::string(60, ' ')},
      {"abc", "\r[Status] abc" + std::string(57, ' ')},
      {sixty, "\r[Status] " + sixty},
      {sixty + "yz", "\r[Status] " + sixty + "yz"},  // kept whole, nothing cut
      {chinese, "\r[Status] " + chinese + std::string(58, ' ')},
      {"\xF0\x9F\x93\x8A", "\r[Status] \xF0\x9F\x93\x8A" + std::string(59, ' ')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatStatusLine(c.text), c.expected) << c.text;
  }
}

TEST(StatusLineTest, ControlCharactersAndInvalidBytesCannotBreakTheLine) {
  // A file name may hold a line feed, a carriage return or an escape sequence.
  const std::string line = formatStatusLine(
      "a\nb\rc\x1B[2Jd\xFF\xC2\x9B"
      "e");
  EXPECT_EQ(line.find_first_of("\n\x1B\xFF", 0), std::string::npos);
  EXPECT_EQ(line.find('\r', 1), std::string::npos);
  EXPECT_EQ(line.rfind("\r[Status] a\xEF\xBF\xBD"
                       "b\xEF\xBF\xBD"
                       "c\xEF\xBF\xBD[2Jd\xEF\xBF\xBD\xEF\xBF\xBD"
                       "e",
                       0),
            0u);
  EXPECT_EQ(codePointCount(line), 1 + 9 + 60);
}

TEST(StatusTextTest, StartsEmptyAndKeepsTheLastText) {
  StatusText status;
  EXPECT_EQ(status.get(), "");
  status.set("one");
  status.set("two");
  EXPECT_EQ(status.get(), "two");
}

class RecordingSink {
 public:
  void operator()(std::string_view line) {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(StatusPrinterTest, DrawsAtOnceThenKeepsRedrawing) {
  StatusText status;
  RecordingSink sink;
  {
    const StatusPrinter printer(status, std::ref(sink), StatusOutput::kRedrawn, 5ms);
    while (sink.lines().empty()) std::this_thread::yield();
    status.set("Working");
    while (sink.lines().back() != formatStatusLine("Working")) std::this_thread::sleep_for(1ms);
  }
  const std::vector<std::string> lines = sink.lines();
  EXPECT_EQ(lines.front(), "\r[Status] " + std::string(60, ' '));
  EXPECT_GE(lines.size(), 2u);
}

// Where there is no console, a text is written once, as a line of its own,
// however often the printer looks; the empty text not at all.
TEST(StatusPrinterTest, WritesEachNewTextOnceWhereThereIsNoConsole) {
  StatusText status;
  RecordingSink sink;
  StatusPrinter printer(status, std::ref(sink), StatusOutput::kLines, 1ms);
  std::this_thread::sleep_for(20ms);
  status.set("Working\r\x1B[2J");
  while (sink.lines().empty()) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);  // some twenty looks at the same text
  status.set("Idle");
  printer.finish();
  printer.finish();
  EXPECT_EQ(sink.lines(),
            (std::vector<std::string>{"[Status] Working\xEF\xBF\xBD\xEF\xBF\xBD[2J\n", "[Status] Idle\n"}));
}

// Each change is written, however short-lived, up to the most kept between two
// looks.
TEST(StatusPrinterTest, WritesChangesBetweenTwoLooksAndKeepsTheLatest) {
  StatusText status;
  RecordingSink sink;
  StatusPrinter printer(status, std::ref(sink), StatusOutput::kLines, 1h);
  status.set("Processing [a.xlsx]");
  status.set("Success [a.xlsx]");
  status.set("");
  status.set("Idle");
  printer.finish();
  EXPECT_EQ(sink.lines(), (std::vector<std::string>{"[Status] Processing [a.xlsx]\n", "[Status] Success [a.xlsx]\n",
                                                    "[Status] Idle\n"}));

  StatusText flood;
  RecordingSink floodSink;
  flood.set("start");  // the first look writes it; the next look is finish()
  StatusPrinter floodPrinter(flood, std::ref(floodSink), StatusOutput::kLines, 1h);
  while (floodSink.lines().empty()) std::this_thread::sleep_for(1ms);
  for (int i = 0; i < 3000; ++i) flood.set(std::to_string(i));
  floodPrinter.finish();
  const std::vector<std::string> lines = floodSink.lines();
  ASSERT_EQ(lines.size(), StatusText::kKeptChanges + 1);
  EXPECT_EQ(lines.front(), "[Status] start\n");
  EXPECT_EQ(lines[1], "[Status] " + std::to_string(3000 - StatusText::kKeptChanges) + "\n");
  EXPECT_EQ(lines.back(), "[Status] 2999\n");
}

// A line of the program's own goes through the sink as it is, after the look
// before it and before the next.
TEST(StatusPrinterTest, WritesALineOfItsOwnBetweenTwoLooks) {
  StatusText status;
  status.set("Processing [a.xls]");
  RecordingSink sink;
  StatusPrinter printer(status, std::ref(sink), StatusOutput::kRedrawn, 1h);
  while (sink.lines().empty()) std::this_thread::sleep_for(1ms);
  printer.write("EOF\n");
  status.set("Success [a.xls]");
  printer.finish();
  EXPECT_EQ(sink.lines(), (std::vector<std::string>{formatStatusLine("Processing [a.xls]"), "EOF\n",
                                                    formatStatusLine("Success [a.xls]"), "\n"}));
}

// On a console the last redraw is followed by a line feed, so that what comes
// after starts a line of its own.
TEST(StatusPrinterTest, FinishEndsTheConsolesLine) {
  StatusText status;
  status.set("Idle");
  RecordingSink sink;
  StatusPrinter printer(status, std::ref(sink), StatusOutput::kRedrawn, 1h);
  printer.finish();
  const std::vector<std::string> lines = sink.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], formatStatusLine("Idle"));
  EXPECT_EQ(lines.back(), "\n");
}

TEST(StatusPrinterTest, ReaderNeverSeesAMixedText) {
  StatusText status;
  const std::string first(4000, 'a');
  const std::string second(3000, 'b');
  const std::string lines[] = {formatStatusLine(""), formatStatusLine(first), formatStatusLine(second)};
  std::atomic<int> drawn = 0;
  std::atomic<int> mixed = 0;
  {
    // Only the printer thread touches the sink; the counters are read after it stops.
    const StatusPrinter printer(
        status,
        [&](std::string_view line) {
          ++drawn;
          if (line != lines[0] && line != lines[1] && line != lines[2]) ++mixed;
        },
        StatusOutput::kRedrawn, 0ms);
    for (int i = 0; i < 2000 || drawn < 100; ++i) status.set(i % 2 == 0 ? first : second);
  }
  EXPECT_GE(drawn, 100);
  EXPECT_EQ(mixed, 0);
}

TEST(StatusPrinterTest, SurvivesARedrawThatThrows) {
  StatusText status;
  status.set("Working");
  std::atomic<int> calls = 0;
  std::atomic<int> drawn = 0;
  {
    const StatusPrinter printer(
        status,
        [&](std::string_view) {
          // Out of memory, then a console that fails: those redraws are lost.
          if (++calls == 1) throw std::bad_alloc();
          if (calls == 2) throw std::runtime_error("console gone");
          ++drawn;
        },
        StatusOutput::kRedrawn, 0ms);
    while (drawn < 3) std::this_thread::yield();
  }
  EXPECT_GE(drawn, 3);
}

}  // namespace
}  // namespace zarvane::runner
