// Locking one workbook, the road of one file: open it (.xlsx) or convert it
// (.xls), build its package, encrypt it under the password, write it into the
// destination folder, and mark the source as processed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "crypt/output_key.h"

namespace zarvane::locking {

using crypt::Encryption;

class KeysAhead;

// The failure of a source that is already encrypted and that neither the
// task's password nor the modify-only password opens (open_source.h).
inline constexpr std::string_view kOtherPasswordFailure = "the workbook is already protected with another password";

// What became of one source, locked or not: all its caller needs to report it.
struct LockOutcome {
  std::string output;      // the output's path, destDir joined with newFileNameFor(src); named also when it failed
  bool converted = false;  // the source is a legacy .xls, converted into a new workbook
  Status locked;           // the output written and the source marked processed, or why not
  std::string renamedTo;   // the source's processed path; empty when not locked
  // The output is in place, written and proven. With `locked` failed, only the
  // source's rename failed, and the failure is the rename's (of the moment):
  // such a source need not be locked again while it stays as it is, only
  // renamed (renameLocked).
  bool written = false;
  // What the reader of a legacy source said of its sheets, in order
  // (legacy::LegacyWorkbook::diagnostics), whether or not it was locked: for
  // the caller to show on standard output.
  std::vector<std::string> diagnostics;
};

// An .xlsx source is opened as openSource (open_source.h) does: a source that
// is already encrypted is decrypted with the task's password or the
// modify-only one, and its package locked like any other.
//
// The output, destDir joined with newFileNameFor(src), is written plainly for an
// empty password and protected by encryption otherwise, replacing an earlier
// output of that name; only after it is complete is the source marked
// processed (markProcessed: renamed without replacing any file). A rename that
// fails fails the outcome, with the output kept (`written`). A failed .xls
// conversion reads "XLS转换失败: " and the conversion's message. A destination
// folder that is the source's own folder is refused, and nothing is touched.
//
// Before the source is renamed, the output is read back (read_back.h); one
// that differs from what was written is not kept, and the failure's reason is
// ErrorReason::kReadBack, its message what differed.
//
// The error's kind says what trying again can change: kContent when the
// source's bytes are at fault, kBusy when another program still writes the
// source, else kMoment. Nothing is thrown: an exception of what it calls
// becomes the error ("out of memory" for std::bad_alloc).
//
// The output's key comes from keys when given (made ahead, for a program that
// locks workbook after workbook), else it is made here. The heap is made ready
// for the workbook's buffers first; what they leave free is kept for the next
// workbook until releaseKeptMemory.
LockOutcome processAndLock(std::string_view src, std::string_view destDir, std::string_view password,
                           Encryption encryption = Encryption::kStandard, KeysAhead* keys = nullptr);

// The outcome of a source that is not tried: its output named, `why` as the
// reason.
LockOutcome notLocked(std::string_view src, std::string_view destDir, Status why);

// For a source whose output into destDir was written before but whose rename
// failed, and which has not changed since: the rename alone is tried again,
// once, without waiting out another program's hold. The outcome is
// processAndLock's, `written` set.
LockOutcome renameLocked(std::string_view src, std::string_view destDir);

// For a pause, once the workbooks at hand are done: the memory kept from one
// workbook for the next goes back to the system.
void releaseKeptMemory();

// The output name: the source's file name without its extension, plus ".xlsx".
std::string newFileNameFor(std::string_view src);

}  // namespace zarvane::locking
