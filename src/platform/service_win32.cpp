// Windows services: the service control manager's calls.
#include "platform/service.h"

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/utf.h"
#include "platform/command_line.h"
#include "platform/fs.h"
#include "platform/native.h"
#include "platform/stop_request.h"
#include "platform/win32.h"

namespace zarvane::platform {
namespace {

struct CloseService {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, CloseService>;

std::wstring wide(std::string_view utf8) {
  const std::u16string units = utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view units) {
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}

// The path of this program, as the system started it.
Result<std::wstring> programPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return fail(win32Error("GetModuleFileName", GetLastError()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: ask again with room to spare
  }
}

// The service manager's answer to a refusal, or the error.
Result<ServiceAnswer> refusal(std::string_view call, DWORD code) {
  if (code == ERROR_ACCESS_DENIED) return ServiceAnswer::kNotAdministrator;
  return fail(win32Error(call, code));
}

// The settings beyond CreateService's: the description, and restarts after a
// failure (10, 30 and 60 seconds later, with the count reset after a day).
Status configure(SC_HANDLE service, const ServiceDefinition& definition) {
  std::wstring description = wide(definition.description);
  SERVICE_DESCRIPTIONW text{description.data()};
  if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &text)) {
    return fail(win32Error("ChangeServiceConfig2 (description)", GetLastError()));
  }
  SC_ACTION restarts[3] = {{SC_ACTION_RESTART, 10000}, {SC_ACTION_RESTART, 30000}, {SC_ACTION_RESTART, 60000}};
  SERVICE_FAILURE_ACTIONSW actions{};
  actions.dwResetPeriod = 24 * 60 * 60;
  actions.cActions = 3;
  actions.lpsaActions = restarts;
  if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions)) {
    return fail(win32Error("ChangeServiceConfig2 (failure actions)", GetLastError()));
  }
  return {};
}

// ---- the event source ------------------------------------------------------

struct CloseKey {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyHandle = std::unique_ptr<std::remove_pointer_t<HKEY>, CloseKey>;

constexpr std::wstring_view kEventSources = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// The Application log's entry for the source `name`: this program holds the
// texts (its message table, one message that shows the report's text), and
// it reports information, warnings and errors.
Status registerEventSource(const std::wstring& name, const std::wstring& program) {
  HKEY created = nullptr;
  LSTATUS code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kEventSources) + name).c_str(), 0, nullptr, 0,
                                 KEY_SET_VALUE, nullptr, &created, nullptr);
  if (code != ERROR_SUCCESS) return fail(win32Error("RegCreateKeyEx (event source)", code));
  const KeyHandle key(created);
  code =
      RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                     static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
  if (code != ERROR_SUCCESS) return fail(win32Error("RegSetValueEx (EventMessageFile)", code));
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  code =
      RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof(types));
  if (code != ERROR_SUCCESS) return fail(win32Error("RegSetValueEx (TypesSupported)", code));
  return {};
}

// Removes the source's entry; one that is not there is no failure.
Status unregisterEventSource(const std::wstring& name) {
  const LSTATUS code = RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kEventSources) + name).c_str());
  if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) {
    return fail(win32Error("RegDeleteKey (event source)", code));
  }
  return {};
}

// ---- the service entry -----------------------------------------------------

// What the service's threads share: the dispatcher's (which calls the control
// handler), ServiceMain's (which runs the body) and the ticker's.
struct Running {
  std::wstring name;
  const ServiceBody* body = nullptr;
  SERVICE_STATUS_HANDLE handle = nullptr;
  std::mutex mutex;  // guards the members below and every status report
  std::condition_variable changed;
  SERVICE_STATUS status{};
  bool stopping = false;
  bool done = false;
  std::optional<Error> error;

  // Reports `state`; a pending state carries the next checkpoint.
  void report(DWORD state, DWORD waitHint = 0, int exitCode = 0) {
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode);
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status.dwCheckPoint = pending ? status.dwCheckPoint + 1 : 0;
    status.dwWaitHint = waitHint;
    // A refused report changes nothing the body could act on: the manager
    // goes by the last one it took.
    (void)SetServiceStatus(handle, &status);
  }
};

constexpr DWORD kStartHintMs = 10000;
constexpr DWORD kStopHintMs = 3000;
constexpr std::chrono::seconds kTick{1};

Running* running = nullptr;  // ServiceMain takes no context: the one service of this process

DWORD WINAPI onControl(DWORD control, DWORD, void*, void* context) {
  auto& service = *static_cast<Running*>(context);
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
      {
        std::lock_guard guard(service.mutex);
        if (!service.done) service.report(SERVICE_STOP_PENDING, kStopHintMs);
        service.stopping = true;
      }
      service.changed.notify_all();
      requestStop();
      return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  Running& service = *running;
  service.handle = RegisterServiceCtrlHandlerExW(service.name.c_str(), onControl, &service);
  if (service.handle == nullptr) {
    service.error = win32Error("RegisterServiceCtrlHandlerEx", GetLastError());
    return;
  }
  {
    std::lock_guard guard(service.mutex);
    service.report(SERVICE_START_PENDING, kStartHintMs);
  }
  int exitCode = 1;
  try {
    // Once stopping, a checkpoint every second tells the manager that the
    // workbook in hand is still being finished.
    std::jthread ticker([&service] {
      std::unique_lock lock(service.mutex);
      service.changed.wait(lock, [&] { return service.stopping || service.done; });
      while (!service.changed.wait_for(lock, kTick, [&] { return service.done; })) {
        service.report(SERVICE_STOP_PENDING, kStopHintMs);
      }
    });
    exitCode = (*service.body)([&service] {
      std::lock_guard guard(service.mutex);
      if (!service.stopping) service.report(SERVICE_RUNNING);
    });
    {
      std::lock_guard guard(service.mutex);
      service.done = true;
    }
    service.changed.notify_all();
  } catch (...) {
    // No thread for the ticker, or a body that broke its word: the service
    // ends with its failure.
    std::lock_guard guard(service.mutex);
    service.done = true;
    service.error = currentExceptionError();
  }
  std::lock_guard guard(service.mutex);
  service.report(SERVICE_STOPPED, 0, exitCode);
}

}  // namespace

Result<ServiceAnswer> installService(const ServiceDefinition& definition) {
  const Result<std::wstring> program = programPath();
  if (!program) return fail(program.error());
  std::string line = quoteWindowsArgument(narrow(*program)) + " --service --folder " +
                     quoteWindowsArgument(narrow(win32Path(definition.folder)));
  for (const std::string& argument : definition.arguments) {
    // A plain word as it is, as an administrator would type it.
    const bool plain = !argument.empty() && argument.find_first_of(" \t\"") == std::string::npos;
    line += " " + (plain ? argument : quoteWindowsArgument(argument));
  }
  const std::wstring command = wide(line);
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) return refusal("OpenSCManager", GetLastError());
  const std::wstring name = wide(definition.name);
  // No account given: LocalSystem.
  const ServiceHandle service(CreateServiceW(manager.get(), name.c_str(), name.c_str(), SERVICE_CHANGE_CONFIG | DELETE,
                                             SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                             command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) {
    const DWORD code = GetLastError();
    if (code == ERROR_SERVICE_EXISTS || code == ERROR_DUPLICATE_SERVICE_NAME) return ServiceAnswer::kAlreadyInstalled;
    return refusal("CreateService", code);
  }
  Status configured = configure(service.get(), definition);
  if (configured) configured = registerEventSource(name, *program);
  if (!configured) {
    // Installed whole or not at all.
    (void)DeleteService(service.get());
    (void)unregisterEventSource(name);
    return fail(configured.error());
  }
  return ServiceAnswer::kDone;
}

Result<ServiceAnswer> uninstallService(std::string_view name) {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return refusal("OpenSCManager", GetLastError());
  const ServiceHandle service(
      OpenServiceW(manager.get(), wide(name).c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) {
    const DWORD code = GetLastError();
    if (code == ERROR_SERVICE_DOES_NOT_EXIST) return ServiceAnswer::kNotInstalled;
    return refusal("OpenService", code);
  }
  // A running service is asked to stop and given a minute to finish its
  // workbook; removed it is in any case, once it has stopped.
  SERVICE_STATUS status{};
  if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    for (int waited = 0; status.dwCurrentState != SERVICE_STOPPED && waited < 240; ++waited) {
      Sleep(250);
      if (!QueryServiceStatus(service.get(), &status)) break;
    }
  }
  if (!DeleteService(service.get())) {
    const DWORD code = GetLastError();
    if (code != ERROR_SERVICE_MARKED_FOR_DELETE) return refusal("DeleteService", code);
  }
  if (Status removed = unregisterEventSource(wide(name)); !removed) return fail(removed.error());
  return ServiceAnswer::kDone;
}

bool isSystemFolder(std::string_view folder) {
  std::wstring system(MAX_PATH, L'\0');
  const UINT length = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  if (length == 0 || length >= system.size()) return false;
  system.resize(length);
  return sameFile(folder, narrow(system));
}

// ---- the event log ----------------------------------------------------------

SystemEventLog::SystemEventLog(std::string_view name) : handle_(RegisterEventSourceW(nullptr, wide(name).c_str())) {}

SystemEventLog::~SystemEventLog() {
  if (handle_ != nullptr) (void)DeregisterEventSource(handle_);
}

void SystemEventLog::report(EventType type, std::string_view text) noexcept {
  if (handle_ == nullptr) return;
  // The one message of the program's message table: "%1", the text itself.
  constexpr DWORD kTextEvent = 1;
  // An event's strings hold at most 31,839 characters.
  constexpr std::size_t kMostUnits = 31000;
  try {
    std::wstring units = wide(text);
    if (units.size() > kMostUnits) units.resize(kMostUnits);
    const WORD kind = type == EventType::kError     ? EVENTLOG_ERROR_TYPE
                      : type == EventType::kWarning ? EVENTLOG_WARNING_TYPE
                                                    : EVENTLOG_INFORMATION_TYPE;
    const wchar_t* strings[] = {units.c_str()};
    // A report the system refuses is left alone: zarvane.log has the line.
    (void)ReportEventW(handle_, kind, 0, kTextEvent, nullptr, 1, 0, strings, nullptr);
  } catch (...) {
    // Out of memory for the text: the event is left out, the log has it.
  }
}

Result<ServiceAnswer> runService(std::string_view name, const ServiceBody& body) {
  Running service;
  service.name = wide(name);
  service.body = &body;
  running = &service;
  SERVICE_TABLE_ENTRYW table[] = {{service.name.data(), serviceMain}, {nullptr, nullptr}};
  const bool dispatched = StartServiceCtrlDispatcherW(table);
  const DWORD code = GetLastError();
  running = nullptr;
  if (!dispatched) {
    if (code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return ServiceAnswer::kNotServiceManager;
    return fail(win32Error("StartServiceCtrlDispatcher", code));
  }
  if (service.error) return fail(*service.error);
  return ServiceAnswer::kDone;
}

}  // namespace zarvane::platform
