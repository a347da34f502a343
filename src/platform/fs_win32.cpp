// Files and folders on Windows: wide-character calls on extended-length paths.
#include "platform/fs.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <optional>

#include "base/utf.h"
#include "platform/native.h"
#include "platform/win32.h"

namespace zarvane::platform {
namespace {

int lastError() { return static_cast<int>(GetLastError()); }

}  // namespace

std::string native::systemReason(int code) {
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

// A file's or folder's handle with the given access (none: only to ask about
// it), sharing everything so that no other program's share mode stands in the
// way; INVALID_HANDLE_VALUE with GetLastError() set. A folder opens only with
// backup semantics.
HANDLE openToAsk(std::string_view path, DWORD access) {
  return CreateFileW(win32Path(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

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
  const HANDLE first = openToAsk(a, 0);
  if (first == INVALID_HANDLE_VALUE) return false;
  const HANDLE second = openToAsk(b, 0);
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

// ---- InputFile ------------------------------------------------------------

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

// ---- writing, renaming, folders ---------------------------------------------

Result<FileHandle> native::createOrTruncate(std::string_view path, unsigned /*mode*/) {
  HANDLE handle =
      CreateFileW(win32Path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(fileSystemError("open", path, lastError()));
  return FileHandle(handle);
}

Status renameFile(std::string_view from, std::string_view to) {
  if (!moveFileWaiting(win32Path(from), win32Path(to), MOVEFILE_REPLACE_EXISTING)) {
    return fail(fileSystemError("rename", std::string(from) + " " + std::string(to), lastError()));
  }
  return {};
}

Result<RenameResult> renameWithoutReplacing(std::string_view from, std::string_view to, RenamePatience patience) {
  // Without MOVEFILE_REPLACE_EXISTING the file system refuses an existing target
  // in the same step as the rename.
  const std::wstring source = win32Path(from);
  const std::wstring target = win32Path(to);
  const bool moved = patience == RenamePatience::kBrief ? moveFileWaiting(source, target, 0)
                                                        : MoveFileExW(source.c_str(), target.c_str(), 0) != 0;
  if (moved) return RenameResult::kRenamed;
  const int code = lastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return RenameResult::kTargetExists;
  return fail(fileSystemError("rename", std::string(from) + " " + std::string(to), code));
}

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

Status checkRenamesWithin(std::string_view folder) {
  // The system checks the folder's security against the access asked for.
  const HANDLE handle = openToAsk(folder, FILE_ADD_FILE);
  if (handle == INVALID_HANDLE_VALUE) return fail(fileSystemError("open", folder, lastError()));
  CloseHandle(handle);
  return {};
}

std::size_t longestName(std::string_view folder) {
  constexpr std::size_t kUsual = 255;
  const HANDLE handle = openToAsk(folder, 0);
  if (handle == INVALID_HANDLE_VALUE) return kUsual;
  DWORD longest = 0;
  const bool told = GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0);
  CloseHandle(handle);
  return told && longest > 0 ? static_cast<std::size_t>(longest) : kUsual;
}

std::size_t nameLength(std::string_view name) { return utf8ToUtf16(name).size(); }

// ---- listing ------------------------------------------------------------------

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

}  // namespace zarvane::platform
