// What the Win32 files of this folder share: paths in the extended-length form,
// renames that wait out another program's brief hold on a file, and the error
// of a failed call. Defined in files_win32.cpp.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

#include "base/error.h"

namespace zarvane::platform {

// The UTF-8 path as Win32 calls take it: made absolute against the current
// folder and cleaned by GetFullPathNameW, then written in the extended-length
// form ("\\?\C:\...", "\\?\UNC\server\share\..."), so that paths beyond
// MAX_PATH (260 units) work whatever the system's long-path setting. Paths
// already in that form or naming a device ("\\.\") are kept as they are, and so
// is a path that cannot be made absolute.
std::wstring win32Path(std::string_view utf8);

// MoveFileExW with `flags`. A refusal for a sharing violation or access denied,
// which virus scanners and indexers cause while they hold a fresh file for a
// moment, is tried again for about a second. On failure GetLastError() holds the
// last attempt's error.
bool moveFileWaiting(const std::wstring& from, const std::wstring& to, unsigned long flags);

// "<call>: <the system's reason>" for a Win32 error code (GetLastError(), or
// what a registry or security call returns).
Error win32Error(std::string_view call, unsigned long code);

}  // namespace zarvane::platform

#endif
