#include "platform/fs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/utf.h"
#include "platform/memory.h"
#include "platform/path.h"

#ifdef _WIN32
#include <windows.h>
#include <winternl.h>

#include <optional>

#include "platform/win32.h"
#else
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarvane::platform {
namespace {

#ifdef _WIN32
std::string systemReason(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string reason;
  if (length > 0 && buffer != nullptr) {
    reason = utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
  }
  if (buffer != nullptr) LocalFree(buffer);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "system error " + std::to_string(code);
  return reason;
}

int lastError() { return static_cast<int>(GetLastError()); }
#else
std::string systemReason(int code) { return std::generic_category().message(code); }
#endif

}  // namespace

Error fileSystemError(std::string_view operation, std::string_view path, int code) {
  std::string message(operation);
  message.push_back(' ');
  message.append(path);
  message.append(": ");
  message.append(systemReason(code));
  return Error(std::move(message));
}

#ifdef _WIN32
PathState pathState(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(win32Path(path).c_str(), GetFileExInfoStandard, &data)) return PathState::kExists;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return PathState::kMissing;
    default:
      return PathState::kUnknown;
  }
}

namespace {

// FileInternalInformation and its result as ntifs.h defines them; the Windows
// SDK's winternl.h lists neither.
constexpr auto kFileInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);
struct InternalInformation {
  LARGE_INTEGER indexNumber;
};

// The file's index on its volume (GetFileInformationByHandle's nFileIndex)
// without the volume's serial number, whose query costs milliseconds; nothing
// when the file system does not say.
std::optional<LONGLONG> fileIndex(HANDLE handle) {
  IO_STATUS_BLOCK status;
  InternalInformation info;
  if (NtQueryInformationFile(handle, &status, &info, sizeof info, kFileInternalInformation) < 0) return std::nullopt;
  return info.indexNumber.QuadPart;
}

}  // namespace

bool sameFile(std::string_view a, std::string_view b) {
  // A folder opens only with backup semantics; no access is asked, so no other
  // program's share mode stands in the way.
  auto open = [](std::string_view path) {
    return CreateFileW(win32Path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  const HANDLE first = open(a);
  if (first == INVALID_HANDLE_VALUE) return false;
  const HANDLE second = open(b);
  if (second == INVALID_HANDLE_VALUE) {
    CloseHandle(first);
    return false;
  }
  bool same = false;
  // Different indexes are different files on whatever volumes; only equal ones
  // need the volumes compared.
  const std::optional<LONGLONG> firstIndex = fileIndex(first);
  const std::optional<LONGLONG> secondIndex = fileIndex(second);
  if (!firstIndex || !secondIndex || *firstIndex == *secondIndex) {
    BY_HANDLE_FILE_INFORMATION firstInfo;
    BY_HANDLE_FILE_INFORMATION secondInfo;
    same = GetFileInformationByHandle(first, &firstInfo) && GetFileInformationByHandle(second, &secondInfo) &&
           firstInfo.dwVolumeSerialNumber == secondInfo.dwVolumeSerialNumber &&
           firstInfo.nFileIndexHigh == secondInfo.nFileIndexHigh && firstInfo.nFileIndexLow == secondInfo.nFileIndexLow;
  }
  CloseHandle(second);
  CloseHandle(first);
  return same;
}
#else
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
#endif

// ---- InputFile ------------------------------------------------------------

#ifdef _WIN32
Result<InputFile> InputFile::open(std::string_view path, OtherWriters others) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE | (others == OtherWriters::kAllowed ? FILE_SHARE_WRITE : 0);
  HANDLE handle = CreateFileW(win32Path(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int code = lastError();
    Error error = fileSystemError("open", path, code);
    if (others == OtherWriters::kDenied && code == ERROR_SHARING_VIOLATION) {
      error = Error(error.message(), ErrorKind::kBusy);
    }
    return fail(std::move(error));
  }
  return InputFile(path, FileHandle(handle));
}

Result<std::size_t> InputFile::read(std::span<std::uint8_t> out) {
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
  DWORD got = 0;
  if (!ReadFile(static_cast<HANDLE>(file_.native()), out.data(), want, &got, nullptr)) {
    return fail(fileSystemError("read", path_, lastError()));
  }
  return static_cast<std::size_t>(got);
}

Result<std::uint64_t> InputFile::size() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(static_cast<HANDLE>(file_.native()), &size)) return fail(fileSystemError("stat", path_, lastError()));
  return static_cast<std::uint64_t>(size.QuadPart);
}
#else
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
#endif

Result<Bytes> readFile(std::string_view path) {
  auto file = InputFile::open(path, OtherWriters::kDenied);
  if (!file) return fail(file.error());
  return file->readAll();
}

Result<Bytes> InputFile::readAll() {
  Bytes data;
  if (auto size = this->size(); size && *size > 0 && *size < (std::uint64_t{1} << 40)) {
    // Room for the whole file and the last, empty read, so that finding the end
    // never grows (and copies) the buffer. The buffer is about to be written in full.
    data.reserve(static_cast<std::size_t>(*size) + 65536);
    adviseFullWrite({data.data(), data.capacity()});
  }
  std::size_t used = 0;
  for (;;) {
    if (data.size() - used < 65536) data.resize(std::max<std::size_t>(data.capacity(), used + 65536));
    auto got = read(std::span<std::uint8_t>(data.data() + used, data.size() - used));
    if (!got) return fail(got.error());
    if (*got == 0) break;
    used += *got;
  }
  data.resize(used);
  return data;
}

// ---- writing, renaming, folders ---------------------------------------------

namespace {

Status writeAndClose(FileHandle file, std::string_view path, ByteView data) {
  if (const int code = file.writeAll(data); code != 0) return fail(fileSystemError("write", path, code));
  if (const int code = file.close(); code != 0) return fail(fileSystemError("close", path, code));
  return {};
}

}  // namespace

#ifdef _WIN32
Status writeFile(std::string_view path, ByteView data, unsigned /*mode*/) {
  HANDLE handle =
      CreateFileW(win32Path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(fileSystemError("open", path, lastError()));
  return writeAndClose(FileHandle(handle), path, data);
}

Status renameFile(std::string_view from, std::string_view to) {
  if (!moveFileWaiting(win32Path(from), win32Path(to), MOVEFILE_REPLACE_EXISTING)) {
    return fail(fileSystemError("rename", std::string(from) + " " + std::string(to), lastError()));
  }
  return {};
}

Result<RenameResult> renameWithoutReplacing(std::string_view from, std::string_view to) {
  // Without MOVEFILE_REPLACE_EXISTING the file system refuses an existing target
  // in the same step as the rename.
  if (moveFileWaiting(win32Path(from), win32Path(to), 0)) return RenameResult::kRenamed;
  const int code = lastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return RenameResult::kTargetExists;
  return fail(fileSystemError("rename", std::string(from) + " " + std::string(to), code));
}
#else
Status writeFile(std::string_view path, ByteView data, unsigned mode) {
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fail(fileSystemError("open", path, errno));
  return writeAndClose(FileHandle(fd), path, data);
}

Status renameFile(std::string_view from, std::string_view to) {
  if (::rename(std::string(from).c_str(), std::string(to).c_str()) != 0) {
    return fail(fileSystemError("rename", std::string(from) + " " + std::string(to), errno));
  }
  return {};
}

Result<RenameResult> renameWithoutReplacing(std::string_view from, std::string_view to) {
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
#endif

#ifdef _WIN32
namespace {

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The length of the volume that starts an extended-length path, separator
// included: "\\?\C:\" or "\\?\UNC\server\share\".
std::size_t volumeLength(std::wstring_view path) {
  if (!path.starts_with(L"\\\\?\\") && !path.starts_with(L"\\\\.\\")) return 0;
  std::size_t pos = 4;  // after "\\?\" (or "\\.\")
  int elements = path.substr(pos).starts_with(L"UNC\\") ? 3 : 1;
  while (elements-- > 0 && pos < path.size()) {
    const std::size_t separator = path.find(L'\\', pos);
    pos = separator == std::wstring_view::npos ? path.size() : separator + 1;
  }
  return pos;
}

}  // namespace

// The C++ library's create_directories neither takes long paths nor gives its
// system messages in UTF-8, so the folders are made here: up from the deepest
// to the first one that exists, then created downwards.
Status createDirectories(std::string_view path) {
  if (path.empty()) return fail("mkdir : empty path");
  std::wstring folder = win32Path(path);
  const std::size_t volume = volumeLength(folder);
  while (folder.size() > volume && folder.back() == L'\\') folder.pop_back();
  std::vector<std::wstring> missing;
  while (folder.size() > volume && !isFolder(folder)) {
    missing.push_back(folder);
    const std::size_t separator = folder.rfind(L'\\');
    if (separator == std::wstring::npos || separator < volume) break;
    folder.resize(separator);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryW(it->c_str(), nullptr)) {
      const int code = lastError();
      if (code != ERROR_ALREADY_EXISTS || !isFolder(*it)) return fail(fileSystemError("mkdir", path, code));
    }
  }
  return {};
}
#else
Status createDirectories(std::string_view path) {
  if (path.empty()) return fail("mkdir : empty path");
  std::error_code ec;
  std::filesystem::create_directories(toPath(path), ec);
  if (ec) return fail(Error("mkdir " + std::string(path) + ": " + ec.message()));
  return {};
}
#endif

// ---- listing ------------------------------------------------------------------

#ifdef _WIN32
DirListing listDirectory(std::string_view path) {
  DirListing listing;
  std::wstring pattern = win32Path(path);
  if (pattern.empty()) {
    listing.error = fileSystemError("open", path, ERROR_PATH_NOT_FOUND);
    return listing;
  }
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    listing.error = fileSystemError("open", path, lastError());
    return listing;
  }
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    listing.entries.push_back(
        {utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size())),
         (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(find, &data));
  if (const DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES) {
    listing.error = fileSystemError("readdir", path, static_cast<int>(code));
  }
  FindClose(find);
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return listing;
}
#else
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
#endif

}  // namespace zarvane::platform
