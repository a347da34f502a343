// The Windows service's commands: --install-service, --uninstall-service and
// --service, the service manager's entry, which runs the session in the
// folder the service was installed for.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/service.h"
#include "runner/options.h"

namespace zarvane::runner {

inline constexpr std::string_view kServiceName = "zarvane";

// What `flag` prints for the service manager's answer: on standard output for
// kDone (`folder`: where the service runs), else on standard error. An error
// is said with its text.
std::string serviceAnswerText(std::string_view lang, std::string_view flag,
                              const Result<platform::ServiceAnswer>& answer, std::string_view folder);

// Each prints what became of it and returns the exit code: kExitDone when
// done, else kExitFailed. The service runs in the current folder, with the
// --lang of `options` if it has one; without --folder, the system's own
// folder (where a console opened as administrator starts) is refused.
int installService(std::string_view lang, const Options& options);
int uninstallService(std::string_view lang);
// Returns when the service has stopped: the session's exit code.
int runAsService(std::string_view lang);

}  // namespace zarvane::runner
