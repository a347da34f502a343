// A Windows service: installed to start at boot and run the program in one
// folder, removed, and the entry through which the service manager runs it.
// Other systems have their own service managers (a systemd unit on Linux):
// there each call answers kNotOnThisSystem.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
  std::string name;                         // also its display name
  std::string description;                  // shown by the services console
  std::string folder;                       // where it runs: made absolute, in the long-path form
  std::vector<std::string> arguments = {};  // more for its command line, after the folder
};

// Registers the service, to start at boot as LocalSystem and to be restarted
// when it fails (10, 30 and 60 seconds later, the count reset after a day),
// with the command line
//   "<this program>" --service --folder "<folder>" <arguments>
// and its name as a source of the system's Application event log whose texts
// this program holds. Installed whole or not at all. Needs an administrator.
Result<ServiceAnswer> installService(const ServiceDefinition& service);

// Stops the service if it runs (waiting for it a while) and removes it and its
// event source. Needs an administrator.
Result<ServiceAnswer> uninstallService(std::string_view name);

// Whether `folder` is the system's own folder (%SystemRoot%\System32), where a
// console opened as administrator starts; false on other systems.
bool isSystemFolder(std::string_view folder);

enum class EventType { kInformation, kWarning, kError };

// The system's Application event log under the source `name`, which
// installService registers; on other systems, or when the system refuses it,
// reports go nowhere. A report's text is shown as it is given.
class SystemEventLog {
 public:
  explicit SystemEventLog(std::string_view name);
  ~SystemEventLog();
  SystemEventLog(const SystemEventLog&) = delete;
  SystemEventLog& operator=(const SystemEventLog&) = delete;

  void report(EventType type, std::string_view text) noexcept;

 private:
  void* handle_ = nullptr;
};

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
