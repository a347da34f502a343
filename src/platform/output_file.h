// An output file that appears whole or not at all. It is written under a
// temporary name in the folder of its path and renamed over the path only once
// every write and the close have succeeded, so the path holds either the earlier
// file, untouched, or the whole new one. The temporary name,
// "~zarvane-<16 hex digits>.tmp", ends in ".tmp": no watch cycle takes it for a
// workbook.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"
#include "platform/file_handle.h"

namespace zarvane::platform {

class OutputFile {
 public:
  // Creates the temporary file in the folder of `path` (which must exist); `mode`
  // holds the permission bits where the platform has them (before the umask).
  // Error messages name `path`.
  static Result<OutputFile> create(std::string_view path, unsigned mode);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  // Removes the temporary file unless it was committed.
  ~OutputFile();

  // Appends a piece. Pieces are gathered into large writes, so many small ones
  // cost few system calls. After a failure the temporary file is gone and
  // every later call fails.
  Status write(ByteView piece);

  // Reads the closed temporary file back (through its path, given) before it
  // is renamed; a failure keeps it from the path.
  using Check = std::function<Status(const std::string& temporaryPath)>;

  // Writes what is gathered, closes the file, runs check when given, and
  // renames the file over the path, replacing an earlier file of that name;
  // every step is checked. On Windows a rename refused while another program
  // holds either file for a moment is tried again for about a second. On
  // failure (check's included, whose error is returned as it is) the
  // temporary file is removed and the path holds what it held.
  Status commit(const Check& check = {});

  const std::string& path() const { return path_; }

 private:
  OutputFile() = default;
  Status writeOut(ByteView data);  // to the file, now; discards it on failure
  Status flush();
  void discard();
  // The system calls, per platform; each returns 0 or the system's error code.
  int openTemporary(unsigned mode);  // creates temporary_, which must not exist
  int renameOverPath();
  void removeTemporary();

  std::string path_;
  std::string temporary_;  // empty once committed or removed
  Bytes pending_;
  FileHandle file_;
  std::uint64_t written_ = 0;  // bytes handed to the file system
  // A test's fault (platform/fault_seam.h): where this file is to be spoiled.
  bool spoilArmed_ = false;
  std::uint64_t spoilOffset_ = 0;
};

// A temporary file is taken for abandoned once it has not been written for this
// long and no one holds it open for writing.
inline constexpr std::chrono::seconds kAbandonedOutputAge{5};

// Removes from `folder` the temporary files of outputs whose writer ended before
// committing them (a process killed or a machine stopped). Only names of the
// pattern above, only regular files, and only those abandoned: a file that
// another process (a second instance of the program) is writing, or has just
// written, stays. Failures are ignored; what stays is tried again next time.
void removeAbandonedOutputFiles(std::string_view folder);

// Whether a file name is one of the temporary names above.
bool isOutputTemporaryName(std::string_view name);

}  // namespace zarvane::platform
