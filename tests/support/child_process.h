// Runs a program as a child process for end-to-end tests: its own working
// folder and environment, its standard output captured, killed at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zarvane::testing {

class ChildProcess {
 public:
  using Variables = std::vector<std::pair<std::string, std::string>>;

  // Starts `program` (no arguments) in `workDir` with the current environment,
  // where `overrides` replace or add variables. A non-zero `fileSizeLimit`
  // (POSIX only) caps the size of every file the child writes, as a full disk
  // would: a write beyond it fails with EFBIG (SIGXFSZ is ignored).
  static Result<ChildProcess> start(const std::string& program, const std::string& workDir, const Variables& overrides,
                                    std::uint64_t fileSizeLimit = 0);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();  // kills the process if it still runs

  // Reads standard output until `done` holds for everything read so far, the
  // output ends or `timeout` passes; returns everything read so far.
  const std::string& readUntil(const std::function<bool(std::string_view output)>& done,
                               std::chrono::milliseconds timeout);

  // Whether the process is still running.
  bool running();

  // Ends the process at once and waits for it.
  void kill();

 private:
  ChildProcess() = default;
  std::string output_;
#ifdef _WIN32
  void* process_ = nullptr;
  void* pipe_ = nullptr;
#else
  int pid_ = -1;
  int pipe_ = -1;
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
