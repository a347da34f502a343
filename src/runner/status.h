// The status line: one text, replaced by the watch cycle and shown by a
// background printer: on a console redrawn in place as "\r[Status] %-60s";
// elsewhere (a file, a pipe, a journal) written as a line each time it changes,
// so that output nobody watches grows only with what happens.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
  // Puts in place a text that only repeats what was told before (a failure
  // shown again in a later cycle, the text a wait gives back): shown like any
  // other, but not kept as a change, so that output with no console does not
  // grow while nothing happens.
  void repeat(std::string text);
  std::string get() const;

  // From now on set() also keeps each text that differs from the one before
  // (the current one first), for takeChanges(): so that output with no console
  // gets every change, however short-lived. At most kKeptChanges are kept,
  // the oldest dropped first; one that cannot be kept (out of memory) is lost.
  void keepChanges();
  std::vector<std::string> takeChanges();

  static constexpr std::size_t kKeptChanges = 1024;

 private:
  void keep(const std::string& text);  // under lock_

  mutable std::mutex lock_;
  std::string lastStatus_;  // empty at start
  bool keeping_ = false;
  std::deque<std::string> changes_;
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
  kLines,    // anything else: formatStatusRecord of each change of the text
             // (StatusText::keepChanges), but for the empty text
};

// Looks at the status text every `period` until finished or destroyed: copies
// the text (kRedrawn) or takes its changes since the last look (kLines) and
// writes through `sink` what `output` asks for. The lock is never held while
// writing or waiting. An exception in a write (out of memory, a throwing sink)
// loses what that look had alone. `status` must outlive the printer; finishing
// and destruction end the wait at once.
class StatusPrinter {
 public:
  using Sink = std::function<void(std::string_view line)>;

  StatusPrinter(StatusText& status, Sink sink, StatusOutput output = StatusOutput::kRedrawn,
                std::chrono::milliseconds period = kStatusPeriod);
  StatusPrinter(const StatusPrinter&) = delete;
  StatusPrinter& operator=(const StatusPrinter&) = delete;
  ~StatusPrinter();

  // Stops looking, then shows the text as it stands at the end: kLines writes
  // it if it is new; kRedrawn redraws it and ends the line, so that whatever
  // follows on the console starts a line of its own. Once only.
  void finish();

  // Writes `text` through the sink as it is, between two looks, never in the
  // middle of one: for the lines of the program's own that share the sink
  // with the status. Whatever the sink throws comes back to the caller.
  void write(std::string_view text);

 private:
  void show();
  void stopLooking();

  StatusText& status_;
  std::mutex sinkLock_;  // held while writing through the sink, for nothing else
  Sink sink_;
  StatusOutput output_;
  std::string written_;  // kLines: the last text written
  bool finished_ = false;
  std::mutex waitLock_;
  std::condition_variable wake_;
  bool stopping_ = false;  // under waitLock_: the looks end
  std::thread thread_;     // last: it starts once the members above are ready
};

}  // namespace zarvane::runner
