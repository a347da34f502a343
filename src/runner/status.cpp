#include "runner/status.h"

#include "base/utf.h"

namespace zarvane::runner {

void StatusText::set(std::string text) {
  std::lock_guard<std::mutex> guard(lock_);
  lastStatus_.swap(text);
  // The old text is freed after the lock is released, when `text` goes out of scope.
}

std::string StatusText::get() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lastStatus_;
}

std::string formatStatusLine(std::string_view text) {
  std::string line = "\r[Status] ";
  line.append(printableLine(text));
  const std::size_t codePoints = codePointCount(text);
  if (codePoints < kStatusWidth) line.append(kStatusWidth - codePoints, ' ');
  return line;
}

StatusPrinter::StatusPrinter(const StatusText& status, Sink sink, std::chrono::milliseconds period)
    : thread_([&status, sink = std::move(sink), period](std::stop_token stop) {
        while (!stop.stop_requested()) {
          try {
            const std::string text = status.get();
            sink(formatStatusLine(text));
          } catch (...) {
            // Out of memory, or a sink that throws: this redraw is lost, the next one comes.
          }
          std::this_thread::sleep_for(period);
        }
      }) {}

}  // namespace zarvane::runner
