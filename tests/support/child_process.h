// Runs a program as a child process for end-to-end tests: its own working
// folder, arguments and environment, its standard output captured, killed at
// the end; or run to its end, for its exit code and both outputs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zarvane::testing {

class ChildProcess {
 public:
  using Variables = std::vector<std::pair<std::string, std::string>>;

  // A user to run the child as (POSIX only), with that user's group and no others.
  struct User {
    unsigned uid = 0;
    unsigned gid = 0;
  };
  // A user whom permissions bind, for a test that needs a folder it may read
  // but not change (root passes every permission): the test's own user when it
  // is not root, else "nobody"; nothing when there is no such user (or on
  // Windows).
  static std::optional<User> boundUser();

  // Starts `program` (no arguments) in `workDir` with the current environment,
  // where `overrides` replace or add variables. A non-zero `fileSizeLimit`
  // (POSIX only) caps the size of every file the child writes, as a full disk
  // would: a write beyond it fails with EFBIG (SIGXFSZ is ignored). With
  // `user` (POSIX only) the child runs as that user.
  static Result<ChildProcess> start(const std::string& program, const std::string& workDir, const Variables& overrides,
                                    std::uint64_t fileSizeLimit = 0, const std::optional<User>& user = std::nullopt);

  struct Ended {
    int exitCode = -1;   // on POSIX, minus the signal's number when a signal ended it
    std::string output;  // standard output
    std::string errors;  // standard error
  };
  // Runs `program` with `arguments` in `workDir` to its end, as start() does
  // without arguments; fails (and kills it) when it has not ended after `timeout`.
  static Result<Ended> run(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& workDir, const Variables& overrides, std::chrono::milliseconds timeout,
                           const std::optional<User>& user = std::nullopt);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();  // kills the process if it still runs

  // Reads standard output until `done` holds for everything read so far, the
  // output ends or `timeout` passes; returns everything read so far. `done` is
  // asked at least every 100 ms, also while nothing is printed.
  const std::string& readUntil(const std::function<bool(std::string_view output)>& done,
                               std::chrono::milliseconds timeout);

  // Whether the process is still running.
  bool running();

  // Ends the process at once and waits for it.
  void kill();

#ifndef _WIN32
  // Sends `signal` and reads standard output until the process ends; its exit
  // code as run() gives it, nullopt (and the process killed) when it has not
  // ended after `timeout`.
  std::optional<int> signalAndWait(int signal, std::chrono::milliseconds timeout);
  // Everything read from standard output so far.
  const std::string& output() const { return output_; }
#endif

 private:
  ChildProcess() = default;
  // Standard error goes to a pipe of its own when `captureErrors`, else to ours.
  static Result<ChildProcess> launch(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& workDir, const Variables& overrides,
                                     std::uint64_t fileSizeLimit, const std::optional<User>& user, bool captureErrors);
  // Reads both outputs until the child closes them, then waits for its exit
  // code; nullopt when `timeout` passes first.
  std::optional<int> finish(std::string& errors, std::chrono::milliseconds timeout);

  std::string output_;
#ifdef _WIN32
  void* process_ = nullptr;
  void* pipe_ = nullptr;
  void* errorPipe_ = nullptr;
#else
  int pid_ = -1;
  int pipe_ = -1;
  int errorPipe_ = -1;
#endif
};

// The program under test, from the path the build gives (ZARVANE_PROGRAM). A
// cross-built test run under wine on a POSIX host receives the host's path,
// which wine serves as drive Z:.
inline std::string programUnderTest(std::string path) {
#ifdef _WIN32
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
#endif
  return path;
}

}  // namespace zarvane::testing
