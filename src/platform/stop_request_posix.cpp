// Stop requests on POSIX: the signal handler sets a flag and writes a byte
// into a pipe of its own, which a waiter polls.
#include "platform/stop_request.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/native.h"

namespace zarvane::platform {
namespace {

// The pipe's ends; -1 until catchStopRequests made it.
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};

void onSignal(int) { requestStop(); }

}  // namespace

Status catchStopRequests(StopSources /*sources*/) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe: " + native::systemReason(errno));
  wakeRead.store(ends[0]);
  wakeWrite.store(ends[1]);
  struct sigaction action {};
  action.sa_handler = onSignal;
  // Calls in progress go on: a request is seen between pieces of work.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    if (::sigaction(signal, &action, nullptr) != 0) return fail("sigaction: " + native::systemReason(errno));
  }
  return {};
}

void requestStop() noexcept {
  const int saved = errno;  // a signal handler leaves errno as it found it
  native::stopping.store(true);
  if (const int end = wakeWrite.load(); end >= 0) {
    const char byte = 1;
    (void)!::write(end, &byte, 1);  // a full pipe has its wake-up already
  }
  errno = saved;
}

void native::waitForWake(std::chrono::milliseconds most) noexcept {
  const int end = wakeRead.load();
  if (end < 0) {
    // No pipe: a request from this process (a test, say) is seen within a tick.
    ::usleep(static_cast<useconds_t>(std::min<long long>(most.count(), 10) * 1000));
    return;
  }
  pollfd poller{end, POLLIN, 0};
  (void)::poll(&poller, 1, static_cast<int>(most.count()));
}

}  // namespace zarvane::platform
