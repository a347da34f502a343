// How POSIX does files: the file concerns of this folder on file descriptors,
// one section per header (path.h's volumes, fs.h, file_handle.h,
// file_contents.h, file_snapshot.h, append_file.h, output_file.h, temp_file.h,
// instance_lock.h). files_win32.cpp is its Windows counterpart; what both share
// is in files.cpp, output_file.cpp and path.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/append_file.h"
#include "platform/env.h"
#include "platform/file_contents.h"
#include "platform/file_handle.h"
#include "platform/file_snapshot.h"
#include "platform/fs.h"
#include "platform/instance_lock.h"
#include "platform/native.h"
#include "platform/output_file.h"
#include "platform/path.h"
#include "platform/temp_file.h"

namespace zarvane::platform {

// ==== Path cleaning (path.h) =================================================
// Path cleaning on POSIX: no volume; a leading "/" is the root, which cleaning
// keeps.

std::size_t native::pathVolumeLength(std::string_view /*path*/) { return 0; }

// ==== Files and folders (fs.h) ===============================================
// Files and folders on POSIX: file descriptors, rename(2), link(2), readdir(3).

std::string native::systemReason(int code) { return std::generic_category().message(code); }

PathState pathState(std::string_view path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(toPath(path), ec);
  if (status.type() == std::filesystem::file_type::not_found) return PathState::kMissing;
  if (ec) return PathState::kUnknown;
  return PathState::kExists;
}

bool sameFile(std::string_view a, std::string_view b) {
  struct stat first;
  struct stat second;
  return ::stat(std::string(a).c_str(), &first) == 0 && ::stat(std::string(b).c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// ---- InputFile ------------------------------------------------------------

Result<InputFile> InputFile::open(std::string_view path, OtherWriters) {
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fileSystemError("open", path, errno));
  return InputFile(path, FileHandle(fd));
}

Result<std::size_t> InputFile::read(std::span<std::uint8_t> out) {
  for (;;) {
    const ssize_t got = ::read(file_.native(), out.data(), std::min<std::size_t>(out.size(), 1u << 30));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(fileSystemError("read", path_, errno));
  }
}

Result<std::uint64_t> InputFile::size() {
  struct stat info;
  if (::fstat(file_.native(), &info) != 0) return fail(fileSystemError("stat", path_, errno));
  return static_cast<std::uint64_t>(info.st_size);
}

// ---- writing, renaming, folders ---------------------------------------------

Result<FileHandle> native::createOrTruncate(std::string_view path, unsigned mode) {
  const int fd = ::open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fail(fileSystemError("open", path, errno));
  return FileHandle(fd);
}

Result<bool> othersMayRead(std::string_view path) {
  struct stat status {};
  if (::stat(std::string(path).c_str(), &status) != 0) return fail(fileSystemError("stat", path, errno));
  return (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

Status renameFile(std::string_view from, std::string_view to) {
  if (::rename(std::string(from).c_str(), std::string(to).c_str()) != 0) {
    return fail(fileSystemError("rename", std::string(from) + " " + std::string(to), errno));
  }
  return {};
}

Result<RenameResult> renameWithoutReplacing(std::string_view from, std::string_view to, RenamePatience) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, std::string(from).c_str(), AT_FDCWD, std::string(to).c_str(), RENAME_NOREPLACE) == 0) {
    return RenameResult::kRenamed;
  }
  if (errno == EEXIST) return RenameResult::kTargetExists;
  // Network and some older file systems refuse the flag itself.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return fail(fileSystemError("rename", std::string(from) + " " + std::string(to), errno));
  }
#endif
  return detail::renameByLink(from, to);
}

Result<RenameResult> detail::renameByLink(std::string_view from, std::string_view to) {
  const std::string source(from);
  const std::string target(to);
  if (::link(source.c_str(), target.c_str()) != 0) {
    if (errno == EEXIST) return RenameResult::kTargetExists;
    return fail(fileSystemError("rename", source + " " + target, errno));
  }
  if (::unlink(source.c_str()) != 0) {
    const int code = errno;
    ::unlink(target.c_str());  // the file keeps its one old name
    return fail(fileSystemError("rename", source + " " + target, code));
  }
  return RenameResult::kRenamed;
}

Status createDirectories(std::string_view path) {
  if (path.empty()) return fail("mkdir : empty path");
  std::error_code ec;
  std::filesystem::create_directories(toPath(path), ec);
  if (ec) return fail(Error("mkdir " + std::string(path) + ": " + ec.message()));
  return {};
}

Status checkRenamesWithin(std::string_view folder) {
  if (::faccessat(AT_FDCWD, std::string(folder).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return fail(fileSystemError("access", folder, errno));
  }
  return {};
}

std::size_t longestName(std::string_view folder) {
  const long longest = ::pathconf(std::string(folder).c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : std::size_t{NAME_MAX};
}

std::size_t nameLength(std::string_view name) { return name.size(); }

// ---- listing ------------------------------------------------------------------

DirListing listDirectory(std::string_view path) {
  DirListing listing;
  const std::string name(path);
  DIR* dir = name.empty() ? nullptr : ::opendir(name.c_str());
  if (dir == nullptr) {
    listing.error = fileSystemError("open", path, name.empty() ? ENOENT : errno);
    return listing;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) listing.error = fileSystemError("readdir", path, errno);
      break;
    }
    const std::string_view entryName(entry->d_name);
    if (entryName == "." || entryName == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info;
      const std::string full = name + "/" + std::string(entryName);
      isDirectory = ::lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    listing.entries.push_back({std::string(entryName), isDirectory});
  }
  ::closedir(dir);
  // std::string compares as unsigned char, which is the order of the UTF-8 bytes.
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return listing;
}

// ==== File handles (file_handle.h) ===========================================
// File handles on POSIX: file descriptors.

int FileHandle::writeAll(ByteView data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t wrote = ::write(native_, data.data() + done, std::min<std::size_t>(data.size() - done, 1u << 30));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? errno : EIO;
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

int FileHandle::readAllAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t got = ::pread(native_, out.data() + done, std::min<std::size_t>(out.size() - done, 1u << 30),
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return kEndsEarly;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

int FileHandle::close() {
  if (!isOpen()) return 0;
  return ::close(std::exchange(native_, kNone)) == 0 ? 0 : errno;
}

// ==== File contents (file_contents.h) ========================================
// A source's bytes outside Windows: always read.

Result<FileContents> FileContents::load(std::string_view path) {
  auto read = readFile(path);
  if (!read) return fail(read.error());
  return FileContents(std::move(*read));
}

void FileContents::release() { read_ = Bytes(); }

// ==== File snapshots (file_snapshot.h) =======================================
// A file's snapshot on POSIX: stat(2), which follows links.

namespace {

// The clamp leaves room for the nanoseconds.
std::chrono::system_clock::time_point fromTimespec(const timespec& time) {
  return native::sinceUnixEpoch<std::chrono::seconds>(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace

Result<FileSnapshot> fileSnapshot(std::string_view path) {
  struct stat info;
  if (::stat(std::string(path).c_str(), &info) != 0) return fail(fileSystemError("stat", path, errno));
  FileSnapshot snapshot;
  snapshot.size = static_cast<std::uint64_t>(info.st_size);
  snapshot.modified = fromTimespec(info.st_mtim);
  snapshot.changed = std::max(snapshot.modified, fromTimespec(info.st_ctim));
  snapshot.regular = S_ISREG(info.st_mode);
  return snapshot;
}

// ==== Append files (append_file.h) ===========================================
// Appending on POSIX: O_APPEND, created with mode 0600.

Result<AppendFile> AppendFile::open(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fileSystemError("open", path, errno));
  struct stat info;
  const bool sized = ::fstat(fd, &info) == 0;
  return AppendFile(path, FileHandle(fd), sized ? static_cast<std::uint64_t>(info.st_size) : 0);
}

// ==== Output files (output_file.h) ===========================================
// Output files on POSIX: the temporary file is created exclusively and holds
// an flock until its close.

const int native::kNameTaken = EEXIST;

// A writer holds an exclusive lock on its temporary file until it closes it,
// so a file whose lock can be taken is not being written. The age covers the
// moments between the writer's creation and its lock, and between its close and
// its rename.
void native::removeIfAbandoned(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened;
  struct stat named;
  timespec now;
  const bool abandoned = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         ::clock_gettime(CLOCK_REALTIME, &now) == 0 &&
                         now.tv_sec - opened.st_mtim.tv_sec >= kAbandonedOutputAge.count();
  // Still the same file under that name: it was not renamed into place meanwhile.
  if (abandoned && ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    ::unlink(path.c_str());
  }
  ::close(fd);
}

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

// ==== Temporary files (temp_file.h) ==========================================
// Temporary files on POSIX: mkostemp(3) in TMPDIR (or /tmp), unlinked at once.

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
    const ssize_t wrote = ::pwrite(file_.native(), data.data() + done,
                                   std::min<std::size_t>(data.size() - done, 1u << 30), static_cast<off_t>(size_));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(fileSystemError("write", "temporary file", errno));
    }
    done += static_cast<std::size_t>(wrote);
    size_ += static_cast<std::uint64_t>(wrote);
  }
  return start;
}

// ==== The instance lock (instance_lock.h) ====================================
// The instance lock on POSIX: flock(2) on an open descriptor. Unlike a lock
// of fcntl(2), it belongs to the open file, not to the process, so no other
// descriptor of this process can drop it by closing the same file.

Result<InstanceLock> InstanceLock::take(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(fileSystemError("open", path, errno));
  FileHandle file(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    return fail(Error(fileSystemError("lock", path, code).message(),
                      code == EWOULDBLOCK ? ErrorKind::kBusy : ErrorKind::kMoment));
  }
  return InstanceLock(std::move(file));
}

}  // namespace zarvane::platform
