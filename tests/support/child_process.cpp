#include "support/child_process.h"

#include <algorithm>
#include <utility>

#include "base/utf.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace zarvane::testing {
namespace {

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

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : output_(std::move(other.output_)),
#ifdef _WIN32
      process_(std::exchange(other.process_, nullptr)),
      pipe_(std::exchange(other.pipe_, nullptr)) {
}
#else
      pid_(std::exchange(other.pid_, -1)),
      pipe_(std::exchange(other.pipe_, -1)) {
}
#endif

ChildProcess::~ChildProcess() { kill(); }

#ifdef _WIN32

Result<ChildProcess> ChildProcess::start(const std::string& program, const std::string& workDir,
                                         const Variables& overrides, std::uint64_t /*fileSizeLimit*/) {
  std::u16string environment;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::u16string_view wideEntry(reinterpret_cast<const char16_t*>(entry), wcslen(entry));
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
  environment.push_back(u'\0');

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return fail("CreatePipe failed");
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::u16string commandLine = u"\"" + utf8ToUtf16(program) + u"\"";
  const std::u16string folder = utf8ToUtf16(workDir);
  const std::u16string programPath = utf8ToUtf16(program);
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcessW(reinterpret_cast<const wchar_t*>(programPath.c_str()),
                     reinterpret_cast<wchar_t*>(commandLine.data()), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                     reinterpret_cast<const wchar_t*>(folder.c_str()), &startup, &info);
  const DWORD code = GetLastError();
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return fail("CreateProcessW " + program + ": error " + std::to_string(code));
  }
  CloseHandle(info.hThread);
  ChildProcess child;
  child.process_ = info.hProcess;
  child.pipe_ = readEnd;
  return child;
}

const std::string& ChildProcess::readUntil(const std::function<bool(std::string_view)>& done,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pipe_ != nullptr && !done(output_) && std::chrono::steady_clock::now() < deadline) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) break;  // the child has gone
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

bool ChildProcess::running() {
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void ChildProcess::kill() {
  if (process_ != nullptr) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
    process_ = nullptr;
  }
  if (pipe_ != nullptr) {
    CloseHandle(pipe_);
    pipe_ = nullptr;
  }
}

#else

Result<ChildProcess> ChildProcess::start(const std::string& program, const std::string& workDir,
                                         const Variables& overrides, std::uint64_t fileSizeLimit) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are allowed.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry, overrides)) entries.emplace_back(*entry);
  }
  for (const auto& [key, value] : overrides) entries.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string programCopy = program;
  char* argv[] = {programCopy.data(), nullptr};

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return fail(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    if (::dup2(ends[1], STDOUT_FILENO) < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(126);
    if (fileSizeLimit != 0) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  ChildProcess child;
  child.pid_ = pid;
  child.pipe_ = ends[0];
  return child;
}

const std::string& ChildProcess::readUntil(const std::function<bool(std::string_view)>& done,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pipe_ >= 0 && !done(output_)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd poller{pipe_, POLLIN, 0};
    const int ready = ::poll(&poller, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t got = ::read(pipe_, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child closed its output
    output_.append(buffer, static_cast<std::size_t>(got));
  }
  return output_;
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;  // reaped
  return false;
}

void ChildProcess::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (pipe_ >= 0) {
    ::close(pipe_);
    pipe_ = -1;
  }
}

#endif

}  // namespace zarvane::testing
