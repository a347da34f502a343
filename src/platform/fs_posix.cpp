// Files and folders on POSIX: file descriptors, rename(2), link(2), readdir(3).
#include "platform/fs.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/native.h"
#include "platform/path.h"

namespace zarvane::platform {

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

}  // namespace zarvane::platform
