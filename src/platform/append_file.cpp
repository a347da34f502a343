#include "platform/append_file.h"

#include <algorithm>
#include <utility>

#include "platform/fs.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarvane::platform {

AppendFile::AppendFile(AppendFile&& other) noexcept
    : path_(std::move(other.path_)), size_(std::exchange(other.size_, 0)) {
#ifdef _WIN32
  handle_ = std::exchange(other.handle_, nullptr);
#else
  fd_ = std::exchange(other.fd_, -1);
#endif
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    size_ = std::exchange(other.size_, 0);
#ifdef _WIN32
    handle_ = std::exchange(other.handle_, nullptr);
#else
    fd_ = std::exchange(other.fd_, -1);
#endif
  }
  return *this;
}

AppendFile::~AppendFile() { close(); }

#ifdef _WIN32
Result<AppendFile> AppendFile::open(std::string_view path) {
  HANDLE handle = CreateFileW(win32Path(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(fileSystemError("open", path, static_cast<int>(GetLastError())));
  AppendFile file;
  file.path_ = std::string(path);
  file.handle_ = handle;
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle, &size)) file.size_ = static_cast<std::uint64_t>(size.QuadPart);
  return file;
}

void AppendFile::close() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

Status AppendFile::append(std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), text.data() + done, want, &wrote, nullptr) || wrote == 0) {
      return fail(fileSystemError("write", path_, static_cast<int>(GetLastError())));
    }
    done += wrote;
    size_ += wrote;
  }
  return {};
}
#else
Result<AppendFile> AppendFile::open(std::string_view path) {
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fileSystemError("open", path, errno));
  AppendFile file;
  file.path_ = name;
  file.fd_ = fd;
  struct stat info;
  if (::fstat(fd, &info) == 0) file.size_ = static_cast<std::uint64_t>(info.st_size);
  return file;
}

void AppendFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status AppendFile::append(std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd_, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return fail(fileSystemError("write", path_, wrote < 0 ? errno : ENOSPC));
    done += static_cast<std::size_t>(wrote);
    size_ += static_cast<std::uint64_t>(wrote);
  }
  return {};
}
#endif

}  // namespace zarvane::platform
