// Console output on POSIX: the bytes to file descriptors 1 and 2.
#include "platform/console.h"

#include <cerrno>
#include <unistd.h>

namespace zarvane::platform {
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

}  // namespace zarvane::platform
