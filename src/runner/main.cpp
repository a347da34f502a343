// zarvane: keeps the workbooks of the task file's source folders locked in their
// destination folders. Takes no arguments and runs until it is ended from outside.
#include "locking/process_and_lock.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "runner/catalogue.h"
#include "runner/status.h"
#include "runner/task_file.h"
#include "runner/watch_cycle.h"

int main() {
  using namespace zarvane;
  platform::keepFreedHeapMemory();
  const std::string_view lang = runner::chooseLanguage(platform::getEnv("LANG"));
  platform::writeStdout(runner::bannerLine(lang));
  runner::ensureConfig(lang);

  runner::StatusText status;
  const runner::StatusPrinter printer(status, platform::writeStdout);
  runner::runForever({.lang = lang, .taskFile = runner::kTaskFileName, .lock = locking::processAndLock}, status);
}
