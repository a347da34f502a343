// How Windows does files: the file concerns of this folder on Win32's
// wide-character calls and extended-length paths, one section per header
// (win32.h, path.h's volumes, fs.h, file_handle.h, file_contents.h,
// file_snapshot.h, append_file.h, output_file.h, temp_file.h, instance_lock.h).
// files_posix.cpp is its POSIX counterpart; what both share is in files.cpp,
// output_file.cpp and path.cpp.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/utf.h"
#include "platform/append_file.h"
#include "platform/file_contents.h"
#include "platform/file_handle.h"
#include "platform/file_snapshot.h"
#include "platform/fs.h"
#include "platform/instance_lock.h"
#include "platform/native.h"
#include "platform/output_file.h"
#include "platform/temp_file.h"
#include "platform/win32.h"

namespace zarvane::platform {

// ==== Paths in Win32 calls and renames that wait (win32.h) ===================
// What the Win32 files of this folder share: paths in the extended-length form
// and renames that wait out another program's brief hold on a file.

namespace {

constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr DWORD kRenamePatienceMs = 1000;

}  // namespace

std::wstring win32Path(std::string_view utf8) {
  const std::u16string units = utf8ToUtf16(utf8);
  std::wstring path(units.begin(), units.end());
  if (path.empty() || path.starts_with(kExtendedPrefix) || path.starts_with(kDevicePrefix)) return path;
  std::wstring full(path.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);  // the size asked for, terminator included
  }
  if (full.starts_with(kExtendedPrefix) || full.starts_with(kDevicePrefix)) return full;
  if (full.starts_with(L"\\\\")) return std::wstring(kExtendedPrefix) + L"UNC\\" + full.substr(2);
  return std::wstring(kExtendedPrefix) + full;
}

bool moveFileWaiting(const std::wstring& from, const std::wstring& to, unsigned long flags) {
  DWORD waited = 0;
  DWORD pause = 10;
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
    const DWORD code = GetLastError();
    if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) || waited >= kRenamePatienceMs) {
      SetLastError(code);
      return false;
    }
    Sleep(pause);
    waited += pause;
    pause = std::min<DWORD>(pause * 2, 200);
  }
}

Error win32Error(std::string_view call, unsigned long code) {
  return Error(std::string(call) + ": " + native::systemReason(static_cast<int>(code)));
}

// ==== Path cleaning (path.h) =================================================
// Path cleaning on Windows: a drive ("C:") or the "\\server\share" of a UNC
// path is kept as it is.

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::size_t native::pathVolumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return 2;
  }
  if (path.size() >= 5 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
    std::size_t i = 3;
    while (i < path.size() && !isSeparator(path[i])) ++i;  // server
    if (i + 1 < path.size() && !isSeparator(path[i + 1])) {
      ++i;
      while (i < path.size() && !isSeparator(path[i])) ++i;  // share
      return i;
    }
  }
  return 0;
}

// ==== Files and folders (fs.h) ===============================================
// Files and folders on Windows: wide-character calls on extended-length paths.

namespace {

int lastError() { return static_cast<int>(GetLastError()); }

}  // namespace

std::string native::systemReason(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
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
    case ERROR_INVALID_DRIVE: return PathState::kMissing;
    default: return PathState::kUnknown;
  }
}

namespace {

// A file's or folder's handle with the given access (none: only to ask about
// it), sharing everything so that no other program's share mode stands in the
// way; INVALID_HANDLE_VALUE with GetLastError() set. A folder opens only with
// backup semantics.
HANDLE openToAsk(std::string_view path, DWORD access) {
  return CreateFileW(win32Path(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
  if (!GetFileSizeEx(static_cast<HANDLE>(file_.native()), &size))
    return fail(fileSystemError("stat", path_, lastError()));
  return static_cast<std::uint64_t>(size.QuadPart);
}

// ---- writing, renaming, folders ---------------------------------------------

namespace {

struct FreeLocal {
  void operator()(void* memory) const { LocalFree(memory); }
};

// The security of a private file, the counterpart of mode 0600: full control
// for the user this process runs as, SYSTEM and the Administrators group, and
// nothing inherited from the folder ("P": the DACL is protected).
Result<std::unique_ptr<void, FreeLocal>> privateSecurity() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return fail(win32Error("OpenProcessToken", GetLastError()));
  }
  DWORD size = 0;
  (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> user(size == 0 ? 1 : size);
  const bool told = GetTokenInformation(token, TokenUser, user.data(), size, &size) != 0;
  const DWORD toldError = GetLastError();
  CloseHandle(token);
  if (!told) return fail(win32Error("GetTokenInformation", toldError));
  wchar_t* sidText = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sidText)) {
    return fail(win32Error("ConvertSidToStringSid", GetLastError()));
  }
  const std::unique_ptr<void, FreeLocal> sidHeld(sidText);
  const std::wstring sddl = std::wstring(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;") + sidText + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return fail(win32Error("ConvertStringSecurityDescriptorToSecurityDescriptor", GetLastError()));
  }
  return std::unique_ptr<void, FreeLocal>(descriptor);
}

}  // namespace

Result<FileHandle> native::createOrTruncate(std::string_view path, unsigned mode) {
  // Without any permission for group or others, the file is the creator's
  // alone; a file that cannot be made so is not written at all.
  std::unique_ptr<void, FreeLocal> security;
  if ((mode & 077) == 0) {
    auto made = privateSecurity();
    if (!made) return fail(Error("open " + std::string(path) + ": " + made.error().message()));
    security = std::move(*made);
  }
  SECURITY_ATTRIBUTES attributes{
      .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = security.get(), .bInheritHandle = FALSE};
  HANDLE handle = CreateFileW(win32Path(path).c_str(), GENERIC_WRITE, 0, security ? &attributes : nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(fileSystemError("open", path, lastError()));
  return FileHandle(handle);
}

namespace {

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(known);
  return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

}  // namespace

bool detail::letsOthersRead(void* securityDescriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(securityDescriptor, &present, &dacl, &defaulted)) return false;
  if (!present || dacl == nullptr) return true;  // no DACL: everyone has every right
  constexpr ACCESS_MASK kRead = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kRead) == 0) continue;
    const PSID sid = &allowed->SidStart;
    if (isWellKnown(sid, WinWorldSid) || isWellKnown(sid, WinBuiltinUsersSid) ||
        isWellKnown(sid, WinAuthenticatedUserSid)) {
      return true;
    }
  }
  return false;
}

Result<bool> othersMayRead(std::string_view path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = GetNamedSecurityInfoW(win32Path(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, nullptr, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return fail(fileSystemError("read the security of", path, static_cast<int>(code)));
  const std::unique_ptr<void, FreeLocal> held(descriptor);
  return detail::letsOthersRead(descriptor);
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

// ==== File handles (file_handle.h) ===========================================
// File handles on Windows: HANDLEs.

int FileHandle::writeAll(ByteView data) {
  for (std::size_t done = 0; done < data.size();) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(static_cast<HANDLE>(native_), data.data() + done, want, &wrote, nullptr)) {
      return static_cast<int>(GetLastError());
    }
    if (wrote == 0) return ERROR_WRITE_FAULT;
    done += wrote;
  }
  return 0;
}

int FileHandle::readAllAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  for (std::size_t done = 0; done < out.size();) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(native_), out.data() + done, want, &got, &at)) {
      const DWORD code = GetLastError();
      return code == ERROR_HANDLE_EOF ? kEndsEarly : static_cast<int>(code);
    }
    if (got == 0) return kEndsEarly;
    done += got;
  }
  return 0;
}

int FileHandle::close() {
  if (!isOpen()) return 0;
  return CloseHandle(static_cast<HANDLE>(std::exchange(native_, kNone))) ? 0 : static_cast<int>(GetLastError());
}

// ==== File contents (file_contents.h) ========================================
// A source's bytes on Windows: mapped when large and on a local fixed disk,
// else read.

namespace {

// FileFsDeviceInformation's result as ntifs.h defines it, with the flags that
// rule a volume out. The call is looked up at run time: not every SDK's
// winternl.h declares it.
struct DeviceInformation {
  ULONG deviceType;
  ULONG characteristics;
};
constexpr ULONG kFileDeviceDisk = 0x07, kFileDeviceDiskFileSystem = 0x08;
constexpr ULONG kRemovableMedia = 0x01, kFloppyDiskette = 0x04, kRemoteDevice = 0x10, kVirtualVolume = 0x40,
                kPortableDevice = 0x4000;
// Attributes of a file whose data is elsewhere (a cloud file not yet downloaded,
// a file moved to slower storage): reading it fetches the data over a
// connection that may fail. winnt.h of older SDKs lacks the last two.
constexpr DWORD kDataElsewhere =
    FILE_ATTRIBUTE_OFFLINE | 0x00040000 /* RECALL_ON_OPEN */ | 0x00400000 /* RECALL_ON_DATA_ACCESS */;
constexpr int kFileFsDeviceInformation = 4;
using QueryVolume = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);

// Whether a fault inside a mapping of the file could only mean a failing disk:
// its data lies whole on a local, fixed disk.
bool safeToMap(HANDLE file) {
  static const auto query = reinterpret_cast<QueryVolume>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryVolumeInformationFile")));
  if (query == nullptr) return false;
  IO_STATUS_BLOCK status;
  DeviceInformation info;
  if (query(file, &status, &info, sizeof info, kFileFsDeviceInformation) < 0) return false;
  if ((info.deviceType != kFileDeviceDisk && info.deviceType != kFileDeviceDiskFileSystem) ||
      (info.characteristics & (kRemovableMedia | kFloppyDiskette | kRemoteDevice | kVirtualVolume | kPortableDevice)) !=
          0) {
    return false;
  }
  FILE_BASIC_INFO basic;
  return GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
         (basic.FileAttributes & kDataElsewhere) == 0;
}

}  // namespace

Result<FileContents> FileContents::load(std::string_view path) {
  auto file = InputFile::open(path, OtherWriters::kDenied);
  if (!file) return fail(file.error());
  auto size = file->size();
  if (size && *size >= kMapFromSize && *size <= SIZE_MAX && safeToMap(file->handle().native())) {
    const HANDLE mapping = CreateFileMappingW(file->handle().native(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping != nullptr) {
      if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0); view != nullptr) {
        FileContents contents;
        contents.mapped_ = static_cast<const std::uint8_t*>(view);
        contents.mappedSize_ = static_cast<std::size_t>(*size);
        contents.mapping_ = mapping;
        contents.file_ = std::move(file->handle());
        return contents;
      }
      CloseHandle(mapping);
    }
  }
  // Read instead: a small file, another kind of volume, or a mapping refused.
  auto read = file->readAll();
  if (!read) return fail(read.error());
  return FileContents(std::move(*read));
}

void FileContents::release() {
  if (mapped_ != nullptr) UnmapViewOfFile(mapped_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  mapped_ = nullptr;
  mappedSize_ = 0;
  mapping_ = nullptr;
  (void)file_.close();
  read_ = Bytes();
}

// ==== File snapshots (file_snapshot.h) =======================================
// A file's snapshot on Windows: one query by path where it can, else the
// attributes of a handle opened for them alone.

namespace {

// File times count 100 ns steps since 1601.
std::chrono::system_clock::time_point fromFileTime(const LARGE_INTEGER& time) {
  constexpr std::int64_t k1601To1970 = 116'444'736'000'000'000;
  const std::int64_t ticks = std::max<std::int64_t>(time.QuadPart, 0);
  return native::sinceUnixEpoch<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(ticks - k1601To1970);
}

// FILE_NETWORK_OPEN_INFORMATION as ntifs.h defines it. The call is looked up at
// run time: not every SDK's winternl.h declares it.
struct NetworkOpenInformation {
  LARGE_INTEGER creationTime;
  LARGE_INTEGER lastAccessTime;
  LARGE_INTEGER lastWriteTime;
  LARGE_INTEGER changeTime;
  LARGE_INTEGER allocationSize;
  LARGE_INTEGER endOfFile;
  ULONG fileAttributes;
};
using QueryFullAttributes = LONG(NTAPI*)(OBJECT_ATTRIBUTES*, NetworkOpenInformation*);

FileSnapshot snapshotOf(const LARGE_INTEGER& size, const LARGE_INTEGER& lastWrite, const LARGE_INTEGER& change,
                        const LARGE_INTEGER& creation, DWORD attributes) {
  FileSnapshot snapshot;
  snapshot.size = static_cast<std::uint64_t>(size.QuadPart);
  snapshot.modified = fromFileTime(lastWrite);
  snapshot.changed = std::max({snapshot.modified, fromFileTime(change), fromFileTime(creation)});
  snapshot.regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  return snapshot;
}

// The same facts by path, in one call and without opening the file, where the
// path has the extended-length form ("\\?\" becomes the NT form "\??\").
// The call describes a link itself, not what it leads to: a reparse point
// (a link, a cloud file) is left to the open below, which follows it.
std::optional<FileSnapshot> snapshotByPath(const std::wstring& path) {
  static const auto query = reinterpret_cast<QueryFullAttributes>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryFullAttributesFile")));
  if (query == nullptr || !path.starts_with(L"\\\\?\\")) return std::nullopt;
  std::wstring ntPath = L"\\??\\" + path.substr(4);
  if (ntPath.size() * sizeof(wchar_t) > 0xFFFE) return std::nullopt;
  UNICODE_STRING name;
  name.Buffer = ntPath.data();
  name.Length = static_cast<USHORT>(ntPath.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  NetworkOpenInformation info;
  if (query(&attributes, &info) < 0 || (info.fileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return std::nullopt;
  return snapshotOf(info.endOfFile, info.lastWriteTime, info.changeTime, info.creationTime, info.fileAttributes);
}

}  // namespace

Result<FileSnapshot> fileSnapshot(std::string_view path) {
  const std::wstring native = win32Path(path);
  if (std::optional<FileSnapshot> snapshot = snapshotByPath(native)) return *snapshot;
  // Otherwise opened for its attributes alone and sharing everything, so that
  // no writer, reader or deleter is kept out meanwhile.
  HANDLE handle =
      CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(fileSystemError("stat", path, static_cast<int>(GetLastError())));
  FILE_BASIC_INFO basic;
  LARGE_INTEGER size;
  const bool read =
      GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) && GetFileSizeEx(handle, &size);
  const int code = read ? 0 : static_cast<int>(GetLastError());
  CloseHandle(handle);
  if (!read) return fail(fileSystemError("stat", path, code));
  return snapshotOf(size, basic.LastWriteTime, basic.ChangeTime, basic.CreationTime, basic.FileAttributes);
}

// ==== Append files (append_file.h) ===========================================
// Appending on Windows: FILE_APPEND_DATA, shared for reading, writing and
// deletion.

Result<AppendFile> AppendFile::open(std::string_view path) {
  HANDLE handle =
      CreateFileW(win32Path(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(fileSystemError("open", path, static_cast<int>(GetLastError())));
  LARGE_INTEGER size;
  const bool sized = GetFileSizeEx(handle, &size);
  return AppendFile(path, FileHandle(handle), sized ? static_cast<std::uint64_t>(size.QuadPart) : 0);
}

// ==== Output files (output_file.h) ===========================================
// Output files on Windows: the temporary file stays open without sharing
// deletion until its close.

const int native::kNameTaken = ERROR_FILE_EXISTS;

// A writer holds its temporary file open without sharing deletion, so
// DeleteFileW fails on a file still being written. The age covers the moment
// between the writer's close and its rename.
void native::removeIfAbandoned(const std::string& path) {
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

// ==== Temporary files (temp_file.h) ==========================================
// Temporary files on Windows: in the user's temporary folder, deleted on close.

namespace {
std::string narrow(const std::wstring& text) {
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
}  // namespace

Result<TempFile> TempFile::create() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) {
    return fail(fileSystemError("open", "temporary folder", static_cast<int>(GetLastError())));
  }
  // GetTempFileNameW reserves a fresh name by creating the file; it is reopened
  // exclusively with delete-on-close, so no one else can hold it and it vanishes
  // with the handle. The per-user temporary folder keeps others out.
  wchar_t name[MAX_PATH + 1];
  if (GetTempFileNameW(folder, L"zrv", 0, name) == 0) {
    return fail(fileSystemError("open", narrow(folder), static_cast<int>(GetLastError())));
  }
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int code = static_cast<int>(GetLastError());
    DeleteFileW(name);
    return fail(fileSystemError("open", narrow(name), code));
  }
  return TempFile(FileHandle(handle));
}

Result<std::uint64_t> TempFile::append(ByteView data) {
  const std::uint64_t start = size_;
  std::size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED at{};
    const std::uint64_t offset = size_;
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(static_cast<HANDLE>(file_.native()), data.data() + done, want, &wrote, &at)) {
      return fail(fileSystemError("write", "temporary file", static_cast<int>(GetLastError())));
    }
    done += wrote;
    size_ += wrote;
  }
  return start;
}

// ==== The instance lock (instance_lock.h) ====================================
// The instance lock on Windows: the file opened with no sharing at all, so a
// second open fails with a sharing violation until this handle is closed.

Result<InstanceLock> InstanceLock::take(std::string_view path) {
  HANDLE handle = CreateFileW(win32Path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return fail(Error(fileSystemError("open", path, static_cast<int>(code)).message(),
                      code == ERROR_SHARING_VIOLATION ? ErrorKind::kBusy : ErrorKind::kMoment));
  }
  return InstanceLock(FileHandle(handle));
}

}  // namespace zarvane::platform
