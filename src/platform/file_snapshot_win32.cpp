// A file's snapshot on Windows: one query by path where it can, else the
// attributes of a handle opened for them alone.
#include "platform/file_snapshot.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/fs.h"
#include "platform/native.h"
#include "platform/win32.h"

namespace zarvane::platform {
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
  HANDLE handle = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(fileSystemError("stat", path, static_cast<int>(GetLastError())));
  FILE_BASIC_INFO basic;
  LARGE_INTEGER size;
  const bool read = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
                    GetFileSizeEx(handle, &size);
  const int code = read ? 0 : static_cast<int>(GetLastError());
  CloseHandle(handle);
  if (!read) return fail(fileSystemError("stat", path, code));
  return snapshotOf(size, basic.LastWriteTime, basic.ChangeTime, basic.CreationTime, basic.FileAttributes);
}

}  // namespace zarvane::platform
