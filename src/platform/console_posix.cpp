// Console output on POSIX: the bytes to file descriptor 1.
#include "platform/console.h"

#include <cerrno>
#include <unistd.h>

namespace zarvane::platform {

void writeStdout(std::string_view utf8) {
  std::size_t done = 0;
  while (done < utf8.size()) {
    const ssize_t wrote = ::write(STDOUT_FILENO, utf8.data() + done, utf8.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace zarvane::platform
