// The watch cycle: every cycle re-reads the task file and hands each candidate
// workbook of each task's source folder, one at a time, to the locking function.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "crypt/output_key.h"
#include "locking/process_and_lock.h"
#include "runner/event_log.h"
#include "runner/file_history.h"
#include "runner/status.h"
#include "runner/task_file.h"

namespace zarvane::runner {

// Locks one source workbook into destDir and tells what became of it
// (processAndLock). The error's kind tells the cycle whether to read the file
// again before it changes, or to say nothing (kBusy: another program is still
// writing it).
using LockFunction = std::function<locking::LockOutcome(std::string_view src, std::string_view destDir,
                                                        std::string_view password, crypt::Encryption encryption)>;
// Renames the source of an output written in an earlier cycle, whose rename
// failed then (locking::renameLocked).
using RenameFunction = std::function<locking::LockOutcome(std::string_view src, std::string_view destDir)>;

inline constexpr std::chrono::seconds kCyclePause{5};
// How often a cycle that waits for arrivals (CycleSetup::waitForArrivals)
// looks at a candidate again.
inline constexpr std::chrono::milliseconds kArrivalRecheck{250};

// Waits up to the given time, less when a stop is asked for; tells whether
// one was. Asked with zero, it only tells.
using WaitForStop = std::function<bool(std::chrono::milliseconds)>;

// Whether the file at `path` is a workbook to lock: extension ".xlsx" or
// ".xls", and a name that does not begin with "~$" (the owner file that the
// spreadsheet program keeps beside a workbook it has open, "~$Budget.xlsx").
bool isCandidate(std::string_view path);

// Everything one cycle needs; the language picks the catalogue's status texts.
// With a log, every workbook locked or failed, every task line not used and
// every fifth field ignored is recorded there too (runCycle's history keeps
// repeated failures out), and so are a task's source folder that cannot be
// read (or can again), a change of the task file and the tasks that share a
// source folder.
struct CycleSetup {
  std::string_view lang = "en";
  std::string_view taskFile = kTaskFileName;
  LockFunction lock;
  RenameFunction rename = locking::renameLocked;
  EventLog* log = nullptr;
  // Told, besides the log, each line about a task's source folder that cannot
  // be read, or can again (where no console shows the status line, a service's
  // journal reads them). Empty: the log alone.
  std::function<void(const std::string& line)> aside = {};
  // Told each line the locking function gives back for standard output
  // (LockOutcome::diagnostics), as it comes back, before what became of the
  // source is shown. Empty: they go nowhere.
  std::function<void(std::string_view line)> diagnostic = {};
  // Why nothing is locked, when an engine failed its check at start-up: shown
  // like a task line that is not used, every cycle.
  std::string_view halted = {};
  // Asked before each task and each candidate: a stop ends the cycle there,
  // after the workbook in hand. Empty: the cycles never stop.
  WaitForStop waitForStop = {};
  // A cycle of its own (--once): a candidate still arriving, or held by a
  // writer, is looked at again every kArrivalRecheck until it can be locked,
  // instead of being left for the next cycle.
  bool waitForArrivals = false;
};

// What one cycle did.
struct CycleReport {
  std::size_t tasks = 0;        // the tasks the task file gave
  std::size_t tasksListed = 0;  // those whose source folder could be listed whole
  std::size_t locked = 0;       // candidates locked
  std::size_t failed = 0;       // candidates that failed, those not read again included
  bool stopped = false;         // a stop ended the cycle before its end
};

// One cycle: read the tasks; for each, create destDir (failures ignored),
// remove the temporary files of abandoned outputs there, list srcDir in name
// order and lock every candidate, reporting through `status`; finally put the
// idle text in place of an empty status or one that contains "Success". Never
// throws and never stops early: a failing file, folder or task only shows up in
// the status, and an exception (out of memory included) around one file
// becomes that file's failure.
//
// `history` carries what one cycle knows of the files to the next: a candidate
// still arriving (changed within kSettleTime, or held open by a writer) waits
// without a word, one that failed for its content is not read again while it
// stays unchanged and its task's password stays the same (an encrypted source
// fails for the password it is tried with), though its texts are shown as if
// it were, and one whose output was written but which could not be renamed
// is, while it stays unchanged and its output is there, only renamed
// (setup.rename). Texts that only repeat what was shown before (a failure
// shown again, an attempt on a file that failed before) are put in place as
// repeats (StatusText::repeat): output with no console grows only with news.
// A task's source folder that cannot be read is said once (log, aside), and
// again once it can be read; the status line says nothing of it.
//
// A task line that is not UTF-8 is not used; the "notutf8" text naming the
// first such line (or the halted text, which goes before it) is put in place
// at the start of the cycle (a repeat while the task file stays as it is) and
// again at its end where the idle text would go.
// A failure of ErrorReason::kReadBack is shown and logged with the catalogue's
// "readback" text before its message, and locking::kOtherPasswordFailure as
// the catalogue's "other-password".
CycleReport runCycle(const CycleSetup& setup, StatusText& status, FileHistory& history);

// Runs cycles, pausing kCyclePause after each, until a stop is asked for
// (waitForStop); the pause ends as the stop comes.
void runUntilStopped(const CycleSetup& setup, StatusText& status);

// One cycle over every task that waits for the candidates still arriving
// (--once), and what it did.
CycleReport runOnce(const CycleSetup& setup, StatusText& status);

// The exit code of --once (exit_codes.h): kExitNoTask when no task could be
// used (none given, or no source folder listed), kExitFailed when a candidate
// failed or a task's source folder could not be listed, else kExitDone. A
// cycle ended by a stop gives kExitFailed when a candidate failed before, else
// kExitDone.
int onceExitCode(const CycleReport& report);

}  // namespace zarvane::runner
