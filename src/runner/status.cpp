#include "runner/status.h"

#include <condition_variable>

#include "base/utf.h"

namespace zarvane::runner {

void StatusText::set(std::string text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (keeping_ && text != lastStatus_) keep(text);
  lastStatus_.swap(text);
  // The old text is freed after the lock is released, when `text` goes out of scope.
}

void StatusText::repeat(std::string text) {
  std::lock_guard<std::mutex> guard(lock_);
  lastStatus_.swap(text);
}

std::string StatusText::get() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lastStatus_;
}

void StatusText::keepChanges() {
  std::lock_guard<std::mutex> guard(lock_);
  if (keeping_) return;
  keeping_ = true;
  keep(lastStatus_);
}

std::vector<std::string> StatusText::takeChanges() {
  std::deque<std::string> taken;
  {
    std::lock_guard<std::mutex> guard(lock_);
    taken.swap(changes_);
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

void StatusText::keep(const std::string& text) {
  try {
    if (changes_.size() == kKeptChanges) changes_.pop_front();
    changes_.push_back(text);
  } catch (...) {
    // Out of memory: this change goes unwritten; the status itself is set.
  }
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

namespace {

StatusText& keptFor(StatusText& status, StatusOutput output) {
  if (output == StatusOutput::kLines) status.keepChanges();
  return status;
}

}  // namespace

StatusPrinter::StatusPrinter(StatusText& status, Sink sink, StatusOutput output, std::chrono::milliseconds period)
    : status_(keptFor(status, output)), sink_(std::move(sink)), output_(output), thread_([this, period] {
        std::unique_lock lock(waitLock_);
        while (!stopping_) {
          lock.unlock();
          show();
          lock.lock();
          wake_.wait_for(lock, period, [this] { return stopping_; });
        }
      }) {}

// A flag and a plain condition variable, not a stop token, as in KeysAhead.
StatusPrinter::~StatusPrinter() { stopLooking(); }

void StatusPrinter::stopLooking() {
  {
    std::lock_guard guard(waitLock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StatusPrinter::write(std::string_view text) {
  std::lock_guard guard(sinkLock_);
  sink_(text);
}

void StatusPrinter::show() {
  std::lock_guard guard(sinkLock_);
  try {
    if (output_ == StatusOutput::kRedrawn) {
      sink_(formatStatusLine(status_.get()));
      return;
    }
    for (std::string& change : status_.takeChanges()) {
      if (change.empty() || change == written_) continue;
      sink_(formatStatusRecord(change));
      written_ = std::move(change);
    }
  } catch (...) {
    // Out of memory, or a sink that throws: what this look had is lost, the next look goes on.
  }
}

void StatusPrinter::finish() {
  if (finished_) return;
  finished_ = true;
  stopLooking();
  show();
  if (output_ == StatusOutput::kRedrawn) {
    std::lock_guard guard(sinkLock_);
    try {
      sink_("\n");
    } catch (...) {
      // The console is gone: nothing follows on it either.
    }
  }
}

}  // namespace zarvane::runner
