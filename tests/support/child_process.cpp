/*
 * Starts a program as a child process with its standard output, and on request its standard error,
 * tied to pipes, then collects what it prints and how it ended. Both public starters go through
 * launch, which has a Windows and a POSIX version, as have the functions that read, wait and kill.
 * Text from the output pipe gathers in output_ across calls, so reading until some condition holds
 * and later finishing add to the same string. The object owns the process and the pipe ends it
 * reads from, and destroying it kills a child that is still alive.
 */
#include "support/child_process.h"

#include <algorithm>
#include <utility>

#include "base/utf.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
extern char** environ;
#endif

namespace zarvane::testing {
namespace {

// Compares only the part before the first '=', so the entry PATH=/bin is matched by an override
// with the key PATH. An entry without '=' counts as a name in full.
bool overridden(std::string_view entry, const ChildProcess::Variables& overrides) {
  const std::string_view name = entry.substr(0, entry.find('='));
  for (const auto& [key, value] : overrides) {
#ifdef _WIN32
    // Windows variable names ignore case.
    if (key.size() == name.size() &&
        CompareStringOrdinal(reinterpret_cast<const wchar_t*>(utf8ToUtf16(key).c_str()), -1,
                             reinterpret_cast<const wchar_t*>(utf8ToUtf16(name).c_str()), -1, TRUE) == CSTR_EQUAL) {
      return true;
    }
#else
    if (key == name) return true;
#endif
  }
  return false;
}

}  // namespace

// The source is left with empty handles, so its destructor finds nothing to kill or close. Without
// the exchange, returning a child from launch by move could end the process just started.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : output_(std::move(other.output_)),
#ifdef _WIN32
      process_(std::exchange(other.process_, nullptr)),
      pipe_(std::exchange(other.pipe_, nullptr)),
      errorPipe_(std::exchange(other.errorPipe_, nullptr)) {
}
#else
      pid_(std::exchange(other.pid_, -1)),
      pipe_(std::exchange(other.pipe_, -1)),
      errorPipe_(std::exchange(other.errorPipe_, -1)) {
}
#endif

ChildProcess::~ChildProcess() { kill(); }

Result<ChildProcess> ChildProcess::start(const std::string& program, const std::string& workDir,
                                         const Variables& overrides, std::uint64_t fileSizeLimit,
                                         const std::optional<User>& user) {
  // No arguments and no captured errors: the child writes its standard error to wherever the
  // caller's goes, and errorPipe_ stays empty.
  return launch(program, {}, workDir, overrides, fileSizeLimit, user, false);
}

Result<ChildProcess::Ended> ChildProcess::run(const std::string& program, const std::vector<std::string>& arguments,
                                              const std::string& workDir, const Variables& overrides,
                                              std::chrono::milliseconds timeout, const std::optional<User>& user) {
  // The child is local, so each return from here destroys it, and a program that outlived the
  // timeout is killed before the caller sees the failure. The 0 stands for no file size limit.
  Result<ChildProcess> child = launch(program, arguments, workDir, overrides, 0, user, true);
  if (!child) return fail(child.error());
  Ended ended;
  const std::optional<int> exitCode = child->finish(ended.errors, timeout);
  ended.output = child->output_;
  if (!exitCode) {
    return fail(program + " had not ended after " + std::to_string(timeout.count()) + " ms; output: " + ended.output +
                "; errors: " + ended.errors);
  }
  ended.exitCode = *exitCode;
  return ended;
}

#ifdef _WIN32

namespace {

// One argument as CommandLineToArgvW and the C runtime read it back: quoted,
// with the backslashes before a quote (or before the closing one) doubled.
std::u16string quoted(std::u16string_view argument) {
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows what they mean. Before a quote, n
    // of them become 2n + 1: one backslash and a quote come out as three backslashes and a quote,
    // read back as the original two characters. Before anything else they are written unchanged.
    out.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, u'\\');
  out.push_back(u'"');
  return out;
}

}  // namespace

// No account is offered here, and launch on this platform ignores both the user and the file size
// limit.
std::optional<ChildProcess::User> ChildProcess::boundUser() { return std::nullopt; }

Result<ChildProcess> ChildProcess::launch(const std::string& program, const std::vector<std::string>& arguments,
                                          const std::string& workDir, const Variables& overrides,
                                          std::uint64_t /*fileSizeLimit*/, const std::optional<User>& /*user*/,
                                          bool captureErrors) {
  std::u16string environment;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a run of null-terminated strings closed by an empty one; the + 1 steps over
    // each terminator.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::u16string_view wideEntry(reinterpret_cast<const char16_t*>(entry), wcslen(entry));
      // The inherited entry is left out because the override is appended below; otherwise the
      // block would hold the name twice.
      if (overridden(utf16ToUtf8(wideEntry), overrides)) continue;
      environment.append(wideEntry);
      environment.push_back(u'\0');
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [key, value] : overrides) {
    environment.append(utf8ToUtf16(key + "=" + value));
    environment.push_back(u'\0');
  }
  // The extra null is the empty string that ends the block; CreateProcessW reads on until it finds
  // it.
  environment.push_back(u'\0');

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return fail("CreatePipe failed");
  // The pipe was created with both ends inheritable, but the child should receive only the write
  // end. The read end stays with this process.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE errorReadEnd = nullptr;
  HANDLE errorWriteEnd = nullptr;
  if (captureErrors) {
    if (!CreatePipe(&errorReadEnd, &errorWriteEnd, &inherit, 0)) {
      CloseHandle(readEnd);
      CloseHandle(writeEnd);
      return fail("CreatePipe failed");
    }
    SetHandleInformation(errorReadEnd, HANDLE_FLAG_INHERIT, 0);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = captureErrors ? errorWriteEnd : GetStdHandle(STD_ERROR_HANDLE);
  std::u16string commandLine = quoted(utf8ToUtf16(program));
  for (const std::string& argument : arguments) commandLine += u" " + quoted(utf8ToUtf16(argument));
  const std::u16string folder = utf8ToUtf16(workDir);
  const std::u16string programPath = utf8ToUtf16(program);
  PROCESS_INFORMATION info{};
  // The command line is passed as a writable buffer because CreateProcessW may modify it. Handle
  // inheritance must be TRUE for the child to receive the pipe ends named in startup.
  const BOOL started = CreateProcessW(reinterpret_cast<const wchar_t*>(programPath.c_str()),
                                      reinterpret_cast<wchar_t*>(commandLine.data()), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                                      reinterpret_cast<const wchar_t*>(folder.c_str()), &startup, &info);
  // Taken before the CloseHandle calls, which may replace the last error.
  const DWORD code = GetLastError();
  // The parent's copies of the write ends have to go whether or not the start succeeded. While one
  // stays open the pipe never counts as broken, and finish would keep reading until its deadline
  // even after the child ended.
  CloseHandle(writeEnd);
  if (errorWriteEnd != nullptr) CloseHandle(errorWriteEnd);
  if (!started) {
    CloseHandle(readEnd);
    if (errorReadEnd != nullptr) CloseHandle(errorReadEnd);
    return fail("CreateProcessW " + program + ": error " + std::to_string(code));
  }
  CloseHandle(info.hThread);
  ChildProcess child;
  child.process_ = info.hProcess;
  child.pipe_ = readEnd;
  child.errorPipe_ = errorReadEnd;
  return child;
}

// Drains both pipes in turn until both are closed or time runs out, then waits for the process
// with what is left of the timeout. Emptying both keeps a child from blocking on a full error pipe
// while only its output is read. The process handle is kept, so kill still has to close it.
std::optional<int> ChildProcess::finish(std::string& errors, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Reads what a pipe holds; false once the child has closed it.
  auto drain = [](void*& pipe, std::string& into) {
    if (pipe == nullptr) return false;
    DWORD available = 0;
    // Peeking first keeps ReadFile from blocking on an empty pipe. With 10000 bytes waiting, the
    // loop reads 4096, 4096 and 1808, then returns true on finding nothing more.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      if (available == 0) return true;
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof(buffer)), &got, nullptr) || got == 0) break;
      into.append(buffer, got);
    }
    CloseHandle(pipe);
    pipe = nullptr;
    return false;
  };
  while (std::chrono::steady_clock::now() < deadline) {
    const bool open = drain(pipe_, output_);
    // The error pipe is drained first in the condition so that short-circuiting can't skip it
    // while the output is still open.
    if (!(drain(errorPipe_, errors) || open)) break;
    Sleep(10);
  }
  // May be negative once the deadline has passed, hence the clamp to 0 below: -1 cast to DWORD
  // would be INFINITE, and the wait could last forever.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  DWORD code = 0;
  if (process_ == nullptr ||
      WaitForSingleObject(process_, static_cast<DWORD>(std::max<long long>(left.count(), 0))) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process_, &code)) {
    return std::nullopt;
  }
  // Codes above 2147483647 come out negative, for example 3221225477 as -1073741819.
  return static_cast<int>(code);
}

// Returns all output so far, whether the condition held, the time ran out or the pipe ended, so
// the caller has to check the text itself. The reference points at output_, which later reads
// extend.
const std::string& ChildProcess::readUntil(const std::function<bool(std::string_view)>& done,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pipe_ != nullptr && !done(output_) && std::chrono::steady_clock::now() < deadline) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) break;  // the child has gone
    // Nothing to read yet: pause, then let the loop ask the condition and the clock again.
    if (available == 0) {
      Sleep(10);
      continue;
    }
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(pipe_, buffer, std::min<DWORD>(available, sizeof(buffer)), &got, nullptr) || got == 0) break;
    output_.append(buffer, got);
  }
  return output_;
}

// A wait of 0 ms only asks for the state; WAIT_TIMEOUT means the process has not ended.
bool ChildProcess::running() { return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

void ChildProcess::kill() {
  if (process_ != nullptr) {
    TerminateProcess(process_, 1);
    // TerminateProcess only starts the ending, so this waits up to 10 seconds for it to complete
    // before the handle is closed.
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
    process_ = nullptr;
  }
  for (void** pipe : {&pipe_, &errorPipe_}) {
    if (*pipe != nullptr) {
      CloseHandle(*pipe);
      *pipe = nullptr;
    }
  }
}

#else

// A process that isn't root gets its own ids, for which launch changes nothing. Root gets the ids
// of nobody, or no user if that account is missing or is itself uid 0.
std::optional<ChildProcess::User> ChildProcess::boundUser() {
  if (::geteuid() != 0) return User{::geteuid(), ::getegid()};
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) return std::nullopt;
  return User{nobody->pw_uid, nobody->pw_gid};
}

Result<ChildProcess> ChildProcess::launch(const std::string& program, const std::vector<std::string>& arguments,
                                          const std::string& workDir, const Variables& overrides,
                                          std::uint64_t fileSizeLimit, const std::optional<User>& user,
                                          bool captureErrors) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are allowed.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry, overrides)) entries.emplace_back(*entry);
  }
  for (const auto& [key, value] : overrides) entries.emplace_back(key).append("=").append(value);
  // These pointers lead into the strings of entries, which must not be changed or resized from
  // here until execve. The same holds for argv and words.
  std::vector<char*> envp;
  envp.reserve(entries.size() + 1);
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int ends[2];
  int errorEnds[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of the new program, and out of other programs
  // this process may start. The copies dup2 makes do not carry the flag, so standard output and
  // error stay open.
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  if (captureErrors && ::pipe2(errorEnds, O_CLOEXEC) != 0) {
    // Saved because the close calls may overwrite errno.
    const int code = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    return fail(std::string("pipe: ") + std::strerror(code));
  }
  auto closeAll = [&] {
    for (const int end : {ends[0], ends[1], errorEnds[0], errorEnds[1]}) {
      if (end >= 0) ::close(end);
    }
  };
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int code = errno;
    closeAll();
    return fail(std::string("fork: ") + std::strerror(code));
  }
  // A failed step here can't be returned by launch, which has already succeeded in the parent; it
  // shows up as exit code 124 to 127 when the child is reaped. _exit is used so that the parent's
  // exit handlers and buffered output, copied by fork, are not run or written twice. The program
  // path is used after chdir, so a relative one is resolved against workDir, and execve does not
  // search PATH.
  if (pid == 0) {
    if (::dup2(ends[1], STDOUT_FILENO) < 0 || (captureErrors && ::dup2(errorEnds[1], STDERR_FILENO) < 0) ||
        ::chdir(workDir.c_str()) != 0) {
      ::_exit(126);
    }
    if (fileSizeLimit != 0) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of killing the
      // program. Ignored signals stay ignored across execve.
      if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    // The groups first, while the user may still change them; the test's own
    // user stays as it is.
    if (user && ::geteuid() != user->uid &&
        (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0)) {
      ::_exit(124);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  // Only the child may hold write ends now; one left open here would keep read from ever reporting
  // the end of the output.
  if (errorEnds[1] >= 0) ::close(errorEnds[1]);
  ChildProcess child;
  child.pid_ = pid;
  child.pipe_ = ends[0];
  child.errorPipe_ = errorEnds[0];
  return child;
}

std::optional<int> ChildProcess::signalAndWait(int signal, std::chrono::milliseconds timeout) {
  // The check on pid_ matters because kill treats 0 and negative numbers as groups of processes,
  // and -1 is the value of an object without a child.
  if (pid_ <= 0 || ::kill(pid_, signal) != 0) return std::nullopt;
  std::string errors;
  const std::optional<int> exitCode = finish(errors, timeout);
  // A child that does not end in time is killed, so an empty result never leaves it running. What
  // it wrote to a captured error pipe is dropped with the local string.
  if (!exitCode) kill();
  return exitCode;
}

// Reads both pipes until the child closes them, then polls for its exit status, all under one
// deadline. On a timeout the child and any open pipes are left as they are, so the caller can try
// again or kill it.
std::optional<int> ChildProcess::finish(std::string& errors, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pipe_ >= 0 || errorPipe_ >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd pollers[2] = {{pipe_, POLLIN, 0}, {errorPipe_, POLLIN, 0}};  // a negative descriptor is skipped
    const int ready = ::poll(pollers, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::nullopt;
    // Pointers to the members, so that closing a stream below also resets pipe_ or errorPipe_ and
    // ends the outer loop.
    const std::pair<int*, std::string*> streams[] = {{&pipe_, &output_}, {&errorPipe_, &errors}};
    for (std::size_t i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read
      // then returns 0.
      if (pollers[i].fd < 0 || pollers[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(*streams[i].first, buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {  // the child closed it
        ::close(*streams[i].first);
        *streams[i].first = -1;
        continue;
      }
      streams[i].second->append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Both outputs closed: the child has ended or is about to.
  int status = 0;
  while (pid_ > 0) {
    // WNOHANG keeps the deadline in force, since a child can close its outputs and go on running.
    const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped < 0 && errno != EINTR) return std::nullopt;
    if (reaped == pid_) {
      // Once reaped, the number may be given to another process, so it must not be signalled
      // again.
      pid_ = -1;
      // A normal exit with code 3 gives 3; an end by SIGKILL, signal 9, gives -9.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    ::usleep(10000);
  }
  // Reached when there was no child left to reap, for instance because running had already done
  // so.
  return std::nullopt;
}

const std::string& ChildProcess::readUntil(const std::function<bool(std::string_view)>& done,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pipe_ >= 0 && !done(output_)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Now and then without output too: `done` may wait for files, not words.
    pollfd poller{pipe_, POLLIN, 0};
    // Waits are cut to 100 ms: with 250 ms left and no output, the condition is asked again after
    // about 100, 200 and 250 ms.
    const int ready = ::poll(&poller, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(pipe_, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    // The pipe stays open here; finish or kill closes it later.
    if (got <= 0) break;  // the child closed its output
    output_.append(buffer, static_cast<std::size_t>(got));
  }
  return output_;
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // A result of 0 means still running. Otherwise this call has reaped the child and its status is
  // discarded, so a later finish can no longer report an exit code.
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;  // reaped
  return false;
}

void ChildProcess::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    // SIGKILL can't be caught, so this wait has no timeout; it is repeated only when a signal
    // interrupts it. Without it the dead child would remain as a zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  // Each descriptor is reset after closing, so a second call, such as the one from the destructor,
  // does nothing.
  for (int* pipe : {&pipe_, &errorPipe_}) {
    if (*pipe >= 0) {
      ::close(*pipe);
      *pipe = -1;
    }
  }
}

#endif

}  // namespace zarvane::testing
