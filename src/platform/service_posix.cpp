// Windows services on POSIX: none; a service manager of the system runs the
// program (the systemd unit on Linux).
#include "platform/service.h"

namespace zarvane::platform {

Result<ServiceAnswer> installService(const ServiceDefinition&) { return ServiceAnswer::kNotOnThisSystem; }

Result<ServiceAnswer> uninstallService(std::string_view) { return ServiceAnswer::kNotOnThisSystem; }

Result<ServiceAnswer> runService(std::string_view, const ServiceBody&) { return ServiceAnswer::kNotOnThisSystem; }

}  // namespace zarvane::platform
