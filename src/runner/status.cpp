#include "runner/status.h"

#include <condition_variable>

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

std::string formatStatusRecord(std::string_view text) {
  std::string line = "[Status] ";
  line.append(printableLine(text));
  line.push_back('\n');
  return line;
}

StatusPrinter::StatusPrinter(const StatusText& status, Sink sink, StatusOutput output,
                             std::chrono::milliseconds period)
    : status_(status),
      sink_(std::move(sink)),
      output_(output),
      thread_([this, period](std::stop_token stop) {
        std::mutex unused;  // the wait needs a lock; nothing else shares it
        std::condition_variable_any never;
        std::unique_lock<std::mutex> lock(unused);
        while (!stop.stop_requested()) {
          show();
          (void)never.wait_for(lock, stop, period, [] { return false; });
        }
      }) {}

void StatusPrinter::show() {
  try {
    std::string text = status_.get();
    if (output_ == StatusOutput::kRedrawn) {
      sink_(formatStatusLine(text));
      return;
    }
    if (text.empty() || text == written_) return;
    sink_(formatStatusRecord(text));
    written_ = std::move(text);
  } catch (...) {
    // Out of memory, or a sink that throws: this write is lost, the next look tries again.
  }
}

void StatusPrinter::finish() {
  if (finished_) return;
  finished_ = true;
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  show();
  if (output_ == StatusOutput::kRedrawn) {
    try {
      sink_("\n");
    } catch (...) {
      // The console is gone: nothing follows on it either.
    }
  }
}

}  // namespace zarvane::runner
