// Temporary files on POSIX: mkostemp(3) in TMPDIR (or /tmp), unlinked at once.
#include "platform/temp_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/env.h"
#include "platform/fs.h"

namespace zarvane::platform {

Result<TempFile> TempFile::create() {
  std::string folder = getEnv("TMPDIR");
  if (folder.empty()) folder = "/tmp";
  std::string name = folder + "/zarvane-XXXXXX";
  // mkostemp creates the file exclusively with mode 0600 under a random name.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail(fileSystemError("open", name, errno));
  ::unlink(name.c_str());
  return TempFile(FileHandle(fd));
}

Result<std::uint64_t> TempFile::append(ByteView data) {
  const std::uint64_t start = size_;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t wrote = ::pwrite(file_.native(), data.data() + done, std::min<std::size_t>(data.size() - done, 1u << 30),
                                   static_cast<off_t>(size_));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(fileSystemError("write", "temporary file", errno));
    }
    done += static_cast<std::size_t>(wrote);
    size_ += static_cast<std::uint64_t>(wrote);
  }
  return start;
}

}  // namespace zarvane::platform
