// How POSIX runs the process: its environment, command line, console, local
// time, stop requests and memory advice, one section per header, and the
// Windows services it has none of. process_win32.cpp and service_win32.cpp are
// its Windows counterparts; what both share is in process.cpp.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>

#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/native.h"
#include "platform/service.h"
#include "platform/stop_request.h"

namespace zarvane::platform {

// ==== The environment (env.h) ================================================
// The environment on POSIX: getenv(3).

std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

Status enterFolder(std::string_view path) {
  if (::chdir(std::string(path).c_str()) != 0) return fail(fileSystemError("enter", path, errno));
  return {};
}

// ==== The command line (command_line.h) ======================================
// The command line on POSIX: argv as it is, already the bytes the user typed.

Result<std::vector<std::string>> commandLineArguments(int argc, char** argv) {
  try {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  } catch (...) {
    return fail(currentExceptionError());
  }
}

// ==== The console (console.h) ================================================
// Console output on POSIX: the bytes to file descriptors 1 and 2.

namespace {

void writeTo(int stream, std::string_view utf8) {
  std::size_t done = 0;
  while (done < utf8.size()) {
    const ssize_t wrote = ::write(stream, utf8.data() + done, utf8.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

void writeStdout(std::string_view utf8) { writeTo(STDOUT_FILENO, utf8); }
void writeStderr(std::string_view utf8) { writeTo(STDERR_FILENO, utf8); }

bool stdoutIsConsole() { return ::isatty(STDOUT_FILENO) == 1; }

// ==== The clock (clock.h) ====================================================
// Local time on POSIX: localtime_r(3) and its tm_gmtoff.

bool native::localTime(std::time_t seconds, std::tm& local, long& offset) {
  if (localtime_r(&seconds, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  return true;
}

// ==== Stop requests (stop_request.h) =========================================
// Stop requests on POSIX: the signal handler sets a flag and writes a byte
// into a pipe of its own, which a waiter polls.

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

// ==== Memory (memory.h) ======================================================
// Memory advice where the system takes it: madvise(2), and the settings of
// glibc's allocator.

namespace {

constexpr std::size_t kWorthAdvising = std::size_t{1} << 20;
// Blocks above this are mapped on their own; smaller ones come from the heap.
constexpr int kLargestHeapBlock = 32 << 20;
// The heap grows by at least this much at a time, and keeps as much free room
// at its top; more than kHeapTrim of free room goes back to the system at once.
constexpr int kHeapRoom = 64 << 20;
constexpr int kHeapTrim = 256 << 20;

}  // namespace

void adviseFullWrite(std::span<std::uint8_t> region) {
  if (region.size() < kWorthAdvising) return;
  // madvise takes whole pages: only those that lie wholly inside the region.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(region.data()) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(region.data()) + region.size()) & ~(page - 1);
  if (end <= begin) return;
  void* const start = reinterpret_cast<void*>(begin);
#ifdef MADV_HUGEPAGE
  madvise(start, end - begin, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE  // Linux 5.14; older kernels reject it, which is fine
  madvise(start, end - begin, MADV_POPULATE_WRITE);
#endif
}

void keepFreedHeapMemory() {
#if defined(__GLIBC__)
  // One arena for all threads: the compressing threads then reuse what the
  // reading thread freed instead of touching fresh memory of their own.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TOP_PAD, kHeapRoom);
  mallopt(M_TRIM_THRESHOLD, kHeapTrim);
#endif
}

void prepareHeapForWork() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__)
  // A block from the heap and back leaves kHeapRoom of free room at its top
  // (address space only: nothing is touched); volatile, or the compiler drops
  // the pair. The heap is one range that ends at the program break.
  void* volatile block = std::malloc(1 << 20);
  std::free(block);
  const struct mallinfo2 info = mallinfo2();
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = (end - info.arena + page - 1) & ~(page - 1);
  if (info.arena == 0 || end <= begin) return;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void releaseFreeHeapMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// ==== Services (service.h) ===================================================
// Windows services on POSIX: none; a service manager of the system runs the
// program (the systemd unit on Linux).

Result<ServiceAnswer> installService(const ServiceDefinition&) { return ServiceAnswer::kNotOnThisSystem; }

Result<ServiceAnswer> uninstallService(std::string_view) { return ServiceAnswer::kNotOnThisSystem; }

Result<ServiceAnswer> runService(std::string_view, const ServiceBody&) { return ServiceAnswer::kNotOnThisSystem; }

bool isSystemFolder(std::string_view) { return false; }

SystemEventLog::SystemEventLog(std::string_view) {}
// Nothing to deregister here; the declaration is the Windows one's, which does.
SystemEventLog::~SystemEventLog() {}
void SystemEventLog::report(EventType, std::string_view) noexcept {}

}  // namespace zarvane::platform
