// The status line: one text, replaced by the watch cycle and redrawn in place by
// a background printer as "\r[Status] %-60s".
#pragma once

#include <chrono>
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

// Redraws the status line every `period` until destroyed: copy the text, write
// the line through `sink`, sleep. The lock is never held while writing or
// sleeping. An exception in a redraw (out of memory, a throwing sink) loses
// that redraw alone. `status` must outlive the printer; destruction waits for
// the current period to end.
class StatusPrinter {
 public:
  using Sink = std::function<void(std::string_view line)>;

  StatusPrinter(const StatusText& status, Sink sink, std::chrono::milliseconds period = kStatusPeriod);
  StatusPrinter(const StatusPrinter&) = delete;
  StatusPrinter& operator=(const StatusPrinter&) = delete;

 private:
  std::jthread thread_;
};

}  // namespace zarvane::runner
