// A Windows service: installed to start at boot and run the program in one
// folder, removed, and the entry through which the service manager runs it.
// Other systems have their own service managers (a systemd unit on Linux):
// there each call answers kNotOnThisSystem.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zarvane::platform {

// How a call went, short of a failure of the system: those come as errors,
// with the system's text.
enum class ServiceAnswer {
  kDone,
  kNotOnThisSystem,
  kNotAdministrator,   // the service manager refused the account the right
  kAlreadyInstalled,   // install: a service of that name exists
  kNotInstalled,       // uninstall: no service of that name
  kNotServiceManager,  // run: the process was not started by the service manager
};

struct ServiceDefinition {
  std::string name;         // also its display name
  std::string description;  // shown by the services console
  std::string folder;       // where it runs: made absolute, in the long-path form
};

// Registers the service, to start at boot as LocalSystem and to be restarted
// when it fails, with the command line
//   "<this program>" --service --folder "<folder>"
// Needs an administrator.
Result<ServiceAnswer> installService(const ServiceDefinition& service);

// Stops the service if it runs (waiting for it a while) and removes it.
// Needs an administrator.
Result<ServiceAnswer> uninstallService(std::string_view name);

// Called by the service's body once it has started: the service runs.
using ServiceStarted = std::function<void()>;
// The service's work: runs until a stop is requested (requestStop, which the
// service manager's stop and shutdown controls call) and returns its exit code.
using ServiceBody = std::function<int(const ServiceStarted& started)>;

// Hands the process to the service manager, which runs `body` as the service
// `name`, reported as starting until it calls `started` and, once a stop or
// shutdown control came, as stopping (with a checkpoint every second) until
// it returns; then as stopped, with its exit code. Returns when the service
// has stopped.
Result<ServiceAnswer> runService(std::string_view name, const ServiceBody& body);

}  // namespace zarvane::platform
