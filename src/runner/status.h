// The status line: one text, replaced by the watch cycle and shown by a
// background printer: on a console redrawn in place as "\r[Status] %-60s";
// elsewhere (a file, a pipe, a journal) written as a line each time it changes,
// so that output nobody watches grows only with what happens.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace zarvane::runner {

// Width the status text is padded to, in code points.
inline constexpr std::size_t kStatusWidth = 60;
inline constexpr std::chrono::milliseconds kStatusPeriod{500};

// The status text shared by the two threads. Replacement and reading each take
// the whole text under the one status lock, held for nothing else, so a reader
// sees either the old or the new text, never a mixture.
class StatusText {
 public:
  void set(std::string text);
  std::string get() const;

 private:
  mutable std::mutex lock_;
  std::string lastStatus_;  // empty at start
};

// "\r[Status] " and the text padded with spaces to kStatusWidth code points; a
// longer text is kept whole. Control characters and bytes that are not UTF-8
// are shown as U+FFFD so that a file name cannot move the cursor or end the line.
std::string formatStatusLine(std::string_view text);

// "[Status] ", the text made printable as above (not padded), and "\n".
std::string formatStatusRecord(std::string_view text);

// Where the status goes.
enum class StatusOutput : std::uint8_t {
  kRedrawn,  // a console: formatStatusLine every period
  kLines,    // anything else: formatStatusRecord of each text that differs from
             // the last one written (an empty text is not written)
};

// Looks at the status text every `period` until finished or destroyed: copies
// the text and writes through `sink` what `output` asks for. The lock is
// never held while writing or waiting. An exception in a write (out of
// memory, a throwing sink) loses that write alone; a line not written is
// tried again. `status` must outlive the printer; finishing and destruction
// end the wait at once.
class StatusPrinter {
 public:
  using Sink = std::function<void(std::string_view line)>;

  StatusPrinter(const StatusText& status, Sink sink, StatusOutput output = StatusOutput::kRedrawn,
                std::chrono::milliseconds period = kStatusPeriod);
  StatusPrinter(const StatusPrinter&) = delete;
  StatusPrinter& operator=(const StatusPrinter&) = delete;

  // Stops looking, then shows the text as it stands at the end: kLines writes
  // it if it is new; kRedrawn redraws it and ends the line, so that whatever
  // follows on the console starts a line of its own. Once only.
  void finish();

 private:
  void show();

  const StatusText& status_;
  Sink sink_;
  StatusOutput output_;
  std::string written_;  // kLines: the last text written
  bool finished_ = false;
  std::jthread thread_;  // last: it starts once the members above are ready
};

}  // namespace zarvane::runner
