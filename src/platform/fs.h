// File-system access. Paths are UTF-8 text; on Windows they may be longer than
// MAX_PATH. Error messages read "<operation> <path>: <the system's reason>".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "platform/file_handle.h"

namespace zarvane::platform {

enum class PathState { kExists, kMissing, kUnknown };

// Tells a path that does not exist apart from one whose status cannot be read.
PathState pathState(std::string_view path);

// Whether other programs may write a file while it is open for reading. Only
// Windows has a say in this; elsewhere writers are always allowed.
enum class OtherWriters { kAllowed, kDenied };

// A file opened for reading; closed when destroyed.
class InputFile {
 public:
  // With kDenied, a file that another program holds open for writing fails
  // with kind kBusy (it is still being written) and none can open it for
  // writing while it is open here.
  static Result<InputFile> open(std::string_view path, OtherWriters others = OtherWriters::kAllowed);

  // Reads up to out.size() bytes; 0 means the end of the file.
  Result<std::size_t> read(std::span<std::uint8_t> out);
  // Reads from where the file stands to its end.
  Result<Bytes> readAll();
  // Reads exactly out.size() bytes from offset, wherever the file stands; a
  // file that ends first fails.
  Status readAt(std::uint64_t offset, std::span<std::uint8_t> out);
  // The file's size as the system reports it at the moment.
  Result<std::uint64_t> size();
  const std::string& path() const { return path_; }
  // The open file, for a caller that goes on to map it or keeps it open.
  FileHandle& handle() { return file_; }

 private:
  InputFile(std::string_view path, FileHandle file) : path_(path), file_(std::move(file)) {}

  std::string path_;
  FileHandle file_;
};

// Reads a whole file, denying other writers meanwhile (see InputFile::open).
Result<Bytes> readFile(std::string_view path);

// Creates or truncates the file and writes data in one piece. `mode` holds the
// permission bits where the platform has them (before the umask); on Windows
// a mode without any bit for group or others makes a new file private: its
// DACL, inherited from nowhere, grants full control to the user the process
// runs as, SYSTEM and the Administrators group only. A reader may
// meet the file part-written; an output that must appear whole is an OutputFile.
Status writeFile(std::string_view path, ByteView data, unsigned mode);

// Whether users other than the file's owner (and, on Windows, SYSTEM and the
// administrators) may read the file: on POSIX a read bit for group or others;
// on Windows no DACL at all, or an entry that lets Everyone, Users or
// Authenticated Users read it. Fails when the file's permissions cannot be read.
Result<bool> othersMayRead(std::string_view path);

// Renames a file, replacing an existing target. On Windows a rename refused
// while another program holds either file for a moment (a sharing violation or
// access denied) is tried again for about a second.
Status renameFile(std::string_view from, std::string_view to);

enum class RenameResult { kRenamed, kTargetExists };

// Whether a rename that another program's brief hold refuses is tried again
// for a while (Windows alone has such refusals).
enum class RenamePatience { kBrief, kNone };

// Renames a file unless something (a file, a folder, a link) exists at `to`,
// which then stays as it is: kTargetExists. The test and the rename are one
// step, so a file that another process puts at `to` meanwhile is not replaced
// either. With kBrief retried on Windows as renameFile is; kNone tries once.
Result<RenameResult> renameWithoutReplacing(std::string_view from, std::string_view to,
                                            RenamePatience patience = RenamePatience::kBrief);

// Whether both paths name the same existing file or folder, also by different
// paths or through a link; false when either cannot be examined.
bool sameFile(std::string_view a, std::string_view b);

// Creates a folder with all missing parents (permission bits 0755).
Status createDirectories(std::string_view path);

// Whether this process may rename files inside the folder, as the folder's
// permissions grant it: on POSIX write and search permission on it for the
// effective user, on Windows the right to add files to it. Fails with the
// system's reason; nothing is created or changed.
Status checkRenamesWithin(std::string_view folder);

// The longest name of a file that the folder's file system takes, as the
// system tells it for that folder (255 where it does not say), counted as
// nameLength counts.
std::size_t longestName(std::string_view folder);
// The length of a file name as the file system counts it against
// longestName: UTF-8 bytes on POSIX, UTF-16 code units on Windows.
std::size_t nameLength(std::string_view name);

struct DirEntry {
  std::string name;  // UTF-8
  bool isDirectory = false;
};

struct DirListing {
  std::vector<DirEntry> entries;  // sorted by the names' UTF-8 bytes
  std::optional<Error> error;     // set when the listing failed or stopped part way
};

// Lists a folder's direct entries. On a failure part way the entries read so far
// are kept.
DirListing listDirectory(std::string_view path);

// "<operation> <path>: <reason>" for the system error code `code` (errno, or
// GetLastError() on Windows).
Error fileSystemError(std::string_view operation, std::string_view path, int code);

#ifdef _WIN32
namespace detail {
// othersMayRead's answer for a security descriptor. Exposed for its tests.
bool letsOthersRead(void* securityDescriptor);
}  // namespace detail
#else
namespace detail {
// renameWithoutReplacing on a file system that lacks an atomic rename without
// replacing (RENAME_NOREPLACE): a hard link under the new name, which fails if
// the name exists, then the old name removed. Exposed for its tests.
Result<RenameResult> renameByLink(std::string_view from, std::string_view to);
}  // namespace detail
#endif

}  // namespace zarvane::platform
