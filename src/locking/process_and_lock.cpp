#include "locking/process_and_lock.h"

#include <cassert>

#include "legacy/convert.h"
#include "locking/mark_processed.h"
#include "locking/open_source.h"
#include "locking/save.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/path.h"

namespace zarvane::locking {
namespace {

constexpr std::string_view kConversionFailurePrefix = "XLS转换失败: ";

// Outputs written into the source's own folder would be taken again as sources
// (an .xlsx would even be overwritten by its own output and then renamed away),
// so that destination is refused, also when it is the same folder by another
// path or through a link.
Status checkDestination(std::string_view src, std::string_view destDir) {
  const std::string_view name = platform::baseName(src);
  std::string srcDir(src.substr(0, src.size() - name.size()));
  if (!srcDir.empty()) srcDir = platform::cleanPath(srcDir);
  if (!platform::sameFile(srcDir.empty() ? "." : srcDir, platform::cleanPath(destDir))) return {};
  return fail("the destination folder is the source folder " + srcDir);
}

// Fills in the outcome's renamedTo; its output and converted are set.
Status lockWorkbook(std::string_view src, std::string_view destDir, std::string_view password, Encryption encryption,
                    KeysAhead* keys, LockOutcome& outcome) {
  if (auto checked = checkDestination(src, destDir); !checked) return checked;
  // A legacy .xls is converted, its reader's diagnostics kept in the outcome.
  legacy::Conversion conversion =
      outcome.converted ? legacy::convertXlsToXlsx(src) : legacy::Conversion{openSource(src, password), {}};
  outcome.diagnostics = std::move(conversion.diagnostics);
  Result<workbook::Workbook>& loaded = conversion.workbook;
  if (!loaded && outcome.converted) {
    return fail(std::string(kConversionFailurePrefix) + loaded.error().message(), loaded.error().kind());
  }
  if (!loaded) return fail(loaded.error());
  Status saved = saveWorkbook(*loaded, outcome.output, password, encryption, keys);
  loaded->close();
  if (!saved) return saved;
  outcome.written = true;
  Result<std::string> renamedTo = markProcessed(src);
  if (!renamedTo) return fail(renamedTo.error());
  outcome.renamedTo = std::move(*renamedTo);
  return {};
}

}  // namespace

std::string newFileNameFor(std::string_view src) {
  const std::string_view baseName = platform::baseName(src);
  const std::size_t dot = baseName.rfind('.');
  return std::string(baseName.substr(0, dot)).append(".xlsx");
}

LockOutcome notLocked(std::string_view src, std::string_view destDir, Status why) {
  LockOutcome outcome;
  outcome.converted = platform::lowerExtension(src) == ".xls";
  outcome.output = platform::joinPath({destDir, newFileNameFor(src)});
  outcome.locked = std::move(why);
  return outcome;
}

LockOutcome renameLocked(std::string_view src, std::string_view destDir) {
  LockOutcome outcome;
  try {
    outcome = notLocked(src, destDir, {});
    Result<std::string> renamedTo = markProcessed(src, platform::RenamePatience::kNone);
    if (renamedTo) {
      outcome.renamedTo = std::move(*renamedTo);
    } else {
      outcome.locked = fail(renamedTo.error());
    }
  } catch (...) {
    outcome.locked = fail(currentExceptionError());
  }
  outcome.written = true;
  return outcome;
}

LockOutcome processAndLock(std::string_view src, std::string_view destDir, std::string_view password,
                           Encryption encryption, KeysAhead* keys) {
  LockOutcome outcome;
  platform::prepareHeapForWork();
  try {
    outcome = notLocked(src, destDir, {});
    outcome.locked = lockWorkbook(src, destDir, password, encryption, keys, outcome);
  } catch (...) {
    outcome.locked = fail(currentExceptionError());
  }
  assert(outcome.locked || outcome.renamedTo.empty());
  return outcome;
}

void releaseKeptMemory() { platform::releaseFreeHeapMemory(); }

}  // namespace zarvane::locking
