#include "platform/output_file.h"

#include <cstdio>
#include <random>
#include <utility>

#include "platform/fs.h"
#include "platform/path.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32.h"
#else
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarvane::platform {
namespace {

constexpr std::string_view kTemporaryPrefix = "~zarvane-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryDigits = 16;
constexpr int kNameAttempts = 8;
#ifdef _WIN32
constexpr int kNameTaken = ERROR_FILE_EXISTS;
#else
constexpr int kNameTaken = EEXIST;
#endif
// Pieces smaller than this are gathered before they are written.
constexpr std::size_t kGatherSize = std::size_t{1} << 18;

std::string temporaryPathFor(std::string_view path) {
  std::random_device random;
  const unsigned long long value = (static_cast<unsigned long long>(random()) << 32) | random();
  char digits[kTemporaryDigits + 1];
  std::snprintf(digits, sizeof(digits), "%016llx", value);
  std::string temporary(path.substr(0, path.size() - baseName(path).size()));
  temporary.append(kTemporaryPrefix).append(digits).append(kTemporarySuffix);
  return temporary;
}

Error closedError(const std::string& path) { return Error("write " + path + ": the file is no longer open"); }

#ifdef _WIN32
// A writer holds its temporary file open without sharing deletion, so
// DeleteFileW fails on a file still being written. The age covers the moment
// between the writer's close and its rename.
void removeIfAbandoned(const std::string& path) {
  const std::wstring name = win32Path(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) return;
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& time) {  // 100 ns units
    return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  const long long age = ticks(now) - ticks(data.ftLastWriteTime);
  if (age < std::chrono::duration_cast<std::chrono::nanoseconds>(kAbandonedOutputAge).count() / 100) return;
  DeleteFileW(name.c_str());
}
#else
// A writer holds an exclusive lock on its temporary file until it closes it,
// so a file whose lock can be taken is not being written. The age covers the
// moments between the writer's creation and its lock, and between its close and
// its rename.
void removeIfAbandoned(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened;
  struct stat named;
  timespec now;
  const bool abandoned = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::clock_gettime(CLOCK_REALTIME, &now) == 0 &&
                         now.tv_sec - opened.st_mtim.tv_sec >= kAbandonedOutputAge.count();
  // Still the same file under that name: it was not renamed into place meanwhile.
  if (abandoned && ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    ::unlink(path.c_str());
  }
  ::close(fd);
}
#endif

}  // namespace

bool isOutputTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  for (const char c : name.substr(kTemporaryPrefix.size(), kTemporaryDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void removeAbandonedOutputFiles(std::string_view folder) {
  for (const DirEntry& entry : listDirectory(folder).entries) {
    if (!entry.isDirectory && isOutputTemporaryName(entry.name)) removeIfAbandoned(joinPath({folder, entry.name}));
  }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::exchange(other.temporary_, {})),
      pending_(std::move(other.pending_)),
      file_(std::move(other.file_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    temporary_ = std::exchange(other.temporary_, {});
    pending_ = std::move(other.pending_);
    file_ = std::move(other.file_);
  }
  return *this;
}

OutputFile::~OutputFile() { discard(); }

Status OutputFile::write(ByteView piece) {
  if (temporary_.empty()) return fail(closedError(path_));
  if (pending_.size() + piece.size() > kGatherSize) {
    if (auto flushed = flush(); !flushed) return flushed;
    if (piece.size() >= kGatherSize) return writeOut(piece);
  }
  if (pending_.capacity() == 0) pending_.reserve(kGatherSize);
  pending_.insert(pending_.end(), piece.begin(), piece.end());
  return {};
}

Status OutputFile::flush() {
  if (pending_.empty()) return {};
  auto written = writeOut(pending_);
  pending_.clear();
  return written;
}

Result<OutputFile> OutputFile::create(std::string_view path, unsigned mode) {
  OutputFile file;
  file.path_ = std::string(path);
  for (int attempt = 1;; ++attempt) {
    file.temporary_ = temporaryPathFor(path);
    const int code = file.openTemporary(mode);
    if (code == 0) return file;
    file.temporary_.clear();
    if (code != kNameTaken || attempt == kNameAttempts) return fail(fileSystemError("open", path, code));
  }
}

Status OutputFile::writeOut(ByteView data) {
  if (const int code = file_.writeAll(data); code != 0) {
    discard();
    return fail(fileSystemError("write", path_, code));
  }
  return {};
}

Status OutputFile::commit() {
  if (temporary_.empty()) return fail(closedError(path_));
  if (auto flushed = flush(); !flushed) return flushed;
  if (const int code = file_.close(); code != 0) {
    discard();
    return fail(fileSystemError("close", path_, code));
  }
  if (const int code = renameOverPath(); code != 0) {
    discard();
    return fail(fileSystemError("rename", path_, code));
  }
  temporary_.clear();
  Bytes().swap(pending_);
  return {};
}

void OutputFile::discard() {
  (void)file_.close();
  if (!temporary_.empty()) removeTemporary();
  temporary_.clear();
  Bytes().swap(pending_);
}

#ifdef _WIN32
int OutputFile::openTemporary(unsigned /*mode*/) {
  // No sharing of deletion: no one else removes or renames the file while it is open.
  HANDLE handle = CreateFileW(win32Path(temporary_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  file_ = FileHandle(handle);
  return 0;
}

int OutputFile::renameOverPath() {
  if (moveFileWaiting(win32Path(temporary_), win32Path(path_), MOVEFILE_REPLACE_EXISTING)) return 0;
  return static_cast<int>(GetLastError());
}

void OutputFile::removeTemporary() { DeleteFileW(win32Path(temporary_).c_str()); }
#else
int OutputFile::openTemporary(unsigned mode) {
  const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return errno;
  // Held until the close: removeAbandonedOutputFiles leaves a locked file alone.
  // On a file system without locks the age alone protects it.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  file_ = FileHandle(fd);
  return 0;
}

int OutputFile::renameOverPath() { return ::rename(temporary_.c_str(), path_.c_str()) == 0 ? 0 : errno; }

void OutputFile::removeTemporary() { ::unlink(temporary_.c_str()); }
#endif

}  // namespace zarvane::platform
