#include "runner/event_log.h"

#include <cstdio>

#include "base/utf.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "runner/catalogue.h"

namespace zarvane::runner {
namespace {

constexpr std::chrono::minutes kReopenPause{1};

std::string seconds(std::chrono::duration<double> taken) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", taken.count());
  return text;
}

// The log must never end or disturb what it records: whatever one of its
// entries throws (out of memory) loses that entry alone.
template <class Body>
void guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

EventLog::EventLog(Settings settings) : settings_(std::move(settings)) {}

void EventLog::write(std::string_view text, std::optional<Severity> severity) {
  const std::string shown = printableLine(text);
  if (severity && settings_.system) settings_.system(*severity, shown);
  std::string line = platform::localTimestamp(settings_.clock());
  line.append(" | ");
  line.append(shown);
  line.push_back('\n');

  if (file_ && file_->size() + line.size() > settings_.rotateBytes && file_->size() > 0) {
    file_.reset();
    (void)platform::renameFile(settings_.path, settings_.path + ".1");
  }
  if (!file_) {
    const auto now = std::chrono::steady_clock::now();
    if (lastOpenFailure_ && now - *lastOpenFailure_ < kReopenPause) return;
    auto opened = platform::AppendFile::open(settings_.path);
    if (!opened) {
      lastOpenFailure_ = now;
      return;
    }
    lastOpenFailure_.reset();
    file_ = std::move(*opened);
  }
  // A failed write (a full disk) loses this line alone; the next one tries again.
  (void)file_->append(line);
}

std::string EventLog::fileFields(const FileEvent& event) const {
  return formatMessage(lookup(settings_.lang, "log-file"), {event.task, event.source, event.output,
                                                            std::to_string(event.sourceSize), seconds(event.taken)});
}

void EventLog::started(std::string_view version, std::string_view folder, std::size_t taskCount) {
  guarded([&] {
    write(formatMessage(lookup(settings_.lang, "log-started"), {version, folder, std::to_string(taskCount)}),
          Severity::kInformation);
  });
}

void EventLog::stopped() {
  guarded([&] { write(lookup(settings_.lang, "log-stopped"), Severity::kInformation); });
}

std::string EventLog::afterFailures(const std::optional<FailedAttempts>& failedBefore) const {
  if (!failedBefore) return {};
  return formatMessage(lookup(settings_.lang, "log-after-failures"),
                       {std::to_string(failedBefore->count), platform::localTimestamp(failedBefore->since)});
}

void EventLog::locked(const FileEvent& event, bool converted, std::string_view renamedTo,
                      const std::optional<FailedAttempts>& failedBefore) {
  guarded([&] {
    write(formatMessage(lookup(settings_.lang, converted ? "log-converted" : "log-locked"),
                        {fileFields(event), renamedTo}) +
          afterFailures(failedBefore));
  });
}

void EventLog::renamed(const FileEvent& event, std::string_view renamedTo,
                       const std::optional<FailedAttempts>& failedBefore) {
  guarded([&] {
    write(formatMessage(lookup(settings_.lang, "log-renamed"), {fileFields(event), renamedTo}) +
          afterFailures(failedBefore));
  });
}

void EventLog::failed(const FileEvent& event, std::string_view text) {
  guarded([&] {
    write(formatMessage(lookup(settings_.lang, "log-failed"), {fileFields(event), text}), Severity::kError);
  });
}

void EventLog::onceWhileItStays(std::size_t line, std::string text) {
  std::pair<std::size_t, std::string> key{line, std::move(text)};
  if (!taskLines_.contains(key)) write(key.second, Severity::kWarning);
  taskLinesNow_.insert(std::move(key));
}

void EventLog::noted(std::string_view text, Severity severity) {
  guarded([&] { write(text, severity); });
}

void EventLog::lineNotUsed(std::size_t line, std::string_view reason) {
  guarded([&] {
    onceWhileItStays(line, formatMessage(lookup(settings_.lang, "log-line-not-used"), {std::to_string(line), reason}));
  });
}

void EventLog::lineNote(std::size_t line, std::string_view note) {
  guarded([&] {
    onceWhileItStays(line, formatMessage(lookup(settings_.lang, "log-line-note"), {std::to_string(line), note}));
  });
}

void EventLog::taskFileRead() {
  guarded([&] {
    taskLines_ = std::move(taskLinesNow_);
    taskLinesNow_.clear();
  });
}

}  // namespace zarvane::runner
