#include "platform/fs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/utf.h"
#include "platform/path.h"

#ifdef _WIN32
#include <windows.h>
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
std::wstring wide(std::string_view utf8) {
  const std::u16string units = utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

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

PathState pathState(std::string_view path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(toPath(path), ec);
  if (status.type() == std::filesystem::file_type::not_found) return PathState::kMissing;
  if (ec) return PathState::kUnknown;
  return PathState::kExists;
}

// ---- InputFile ------------------------------------------------------------

InputFile::InputFile(InputFile&& other) noexcept : path_(std::move(other.path_)) {
#ifdef _WIN32
  handle_ = std::exchange(other.handle_, nullptr);
#else
  fd_ = std::exchange(other.fd_, -1);
#endif
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
#ifdef _WIN32
    handle_ = std::exchange(other.handle_, nullptr);
#else
    fd_ = std::exchange(other.fd_, -1);
#endif
  }
  return *this;
}

InputFile::~InputFile() { close(); }

#ifdef _WIN32
Result<InputFile> InputFile::open(std::string_view path, OtherWriters others) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE | (others == OtherWriters::kAllowed ? FILE_SHARE_WRITE : 0);
  HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int code = lastError();
    Error error = fileSystemError("open", path, code);
    if (others == OtherWriters::kDenied && code == ERROR_SHARING_VIOLATION) {
      error = Error(error.message(), ErrorKind::kBusy);
    }
    return fail(std::move(error));
  }
  InputFile file;
  file.path_ = std::string(path);
  file.handle_ = handle;
  return file;
}

void InputFile::close() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

Result<std::size_t> InputFile::read(std::span<std::uint8_t> out) {
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
  DWORD got = 0;
  if (!ReadFile(static_cast<HANDLE>(handle_), out.data(), want, &got, nullptr)) {
    return fail(fileSystemError("read", path_, lastError()));
  }
  return static_cast<std::size_t>(got);
}

Result<std::uint64_t> InputFile::size() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) return fail(fileSystemError("stat", path_, lastError()));
  return static_cast<std::uint64_t>(size.QuadPart);
}
#else
Result<InputFile> InputFile::open(std::string_view path, OtherWriters) {
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fileSystemError("open", path, errno));
  InputFile file;
  file.path_ = name;
  file.fd_ = fd;
  return file;
}

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::size_t> InputFile::read(std::span<std::uint8_t> out) {
  for (;;) {
    const ssize_t got = ::read(fd_, out.data(), std::min<std::size_t>(out.size(), 1u << 30));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(fileSystemError("read", path_, errno));
  }
}

Result<std::uint64_t> InputFile::size() {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return fail(fileSystemError("stat", path_, errno));
  return static_cast<std::uint64_t>(info.st_size);
}
#endif

Result<Bytes> readFile(std::string_view path) {
  auto file = InputFile::open(path, OtherWriters::kDenied);
  if (!file) return fail(file.error());
  Bytes data;
  if (auto size = file->size(); size && *size > 0 && *size < (std::uint64_t{1} << 40)) {
    // Room for the whole file and the last, empty read, so that finding the end
    // never grows (and copies) the buffer.
    data.reserve(static_cast<std::size_t>(*size) + 65536);
  }
  std::size_t used = 0;
  for (;;) {
    if (data.size() - used < 65536) data.resize(std::max<std::size_t>(data.capacity(), used + 65536));
    auto got = file->read(std::span<std::uint8_t>(data.data() + used, data.size() - used));
    if (!got) return fail(got.error());
    if (*got == 0) break;
    used += *got;
  }
  data.resize(used);
  return data;
}

// ---- writing, renaming, folders ---------------------------------------------

#ifdef _WIN32
Status writeFile(std::string_view path, ByteView data, unsigned /*mode*/) {
  HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(fileSystemError("open", path, lastError()));
  std::size_t done = 0;
  while (done < data.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(handle, data.data() + done, want, &wrote, nullptr)) {
      const int code = lastError();
      CloseHandle(handle);
      return fail(fileSystemError("write", path, code));
    }
    done += wrote;
  }
  CloseHandle(handle);
  return {};
}

Status renameFile(std::string_view from, std::string_view to) {
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return fail(fileSystemError("rename", std::string(from) + " " + std::string(to), lastError()));
  }
  return {};
}
#else
Status writeFile(std::string_view path, ByteView data, unsigned mode) {
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fail(fileSystemError("open", path, errno));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return fail(fileSystemError("write", path, code));
    }
    done += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
  return {};
}

Status renameFile(std::string_view from, std::string_view to) {
  if (::rename(std::string(from).c_str(), std::string(to).c_str()) != 0) {
    return fail(fileSystemError("rename", std::string(from) + " " + std::string(to), errno));
  }
  return {};
}
#endif

Status createDirectories(std::string_view path) {
  if (path.empty()) return fail("mkdir : empty path");
  std::error_code ec;
  std::filesystem::create_directories(toPath(path), ec);
  if (ec) {
#ifdef _WIN32
    // The C++ library's text for a system error is in the ANSI code page, not UTF-8.
    if (ec.category() == std::system_category()) return fail(fileSystemError("mkdir", path, ec.value()));
#endif
    return fail(Error("mkdir " + std::string(path) + ": " + ec.message()));
  }
  return {};
}

// ---- listing ------------------------------------------------------------------

#ifdef _WIN32
DirListing listDirectory(std::string_view path) {
  DirListing listing;
  std::wstring pattern = wide(path);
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
