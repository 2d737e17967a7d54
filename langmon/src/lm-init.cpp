// Loading the monitor: the module's attach step, the monitor table and the process-wide values.
#include <atomic>

#include "lm-private.h"
#include "nx/dbglog.h"
#include "nx/lasterror.h"
#include "nx/misc-path.h"
#include "nx/registry.h"

namespace nx::langmon {

MonitorState& monitor_state() {
  static MonitorState state;
  return state;
}

// Made on first use rather than in the attach step, so that a program linking the monitor's code
// directly (the tests) finds it ready as the loaded module does.
CRITICAL_SECTION* lock() {
  static CRITICAL_SECTION* cs = [] {
    static CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    return &section;
  }();
  return cs;
}

DWORD port_type() {
  return monitor_state().PortType;
}

bool document_gate_set() {
  return monitor_state().gate.load();
}

}  // namespace nx::langmon

namespace {

MONITOREX g_MonitorEx = {
    sizeof(MONITOREX),
    {
        nullptr,                       // EnumPorts
        nullptr,                       // OpenPort
        PJLMonOpenPortEx,              // OpenPortEx
        PJLMonStartDocPort,            // StartDocPort
        PL_WritePort,                  // WritePort
        PJLMonReadPort,                // ReadPort
        PJLMonEndDocPort,              // EndDocPort
        PJLMonClosePort,               // ClosePort
        nullptr,                       // AddPort
        nullptr,                       // AddPortEx
        nullptr,                       // ConfigurePort
        nullptr,                       // DeletePort
        PJLMonGetPrinterDataFromPort,  // GetPrinterDataFromPort
        nullptr,                       // SetPortTimeOuts
        nullptr,                       // XcvOpenPort
        nullptr,                       // XcvDataPort
        nullptr,                       // XcvClosePort
    },
};
static_assert(sizeof(MONITOREX) == 144);

constexpr DWORD kDefaultEojTimeout = 60000;  // ms; kept for the installation, used by nothing

}  // namespace

// There are no per-thread notifications to switch off on this system.
BOOL DllMain(HINSTANCE /*hModule*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    (void)nx::langmon::lock();
    LM_Initialize();
  }
  return TRUE;
}

MONITOREX* InitializePrintMonitor(LPWSTR pRegistryRoot) {
  // The attach step of the module, once per process, before anything else of the monitor runs.
  static const BOOL attached = DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
  (void)attached;
  DbgScope scope("InitializePrintMonitor");
  if (pRegistryRoot == nullptr || *pRegistryRoot == 0) {
    Dbg_LogError("InitializePrintMonitor", "no registry root");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HKEY key = nullptr;
  LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, pRegistryRoot, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    Dbg_LogError("InitializePrintMonitor", "cannot open the monitor's registry key, error %d",
                 static_cast<int>(rc));
    SetLastError(static_cast<DWORD>(rc));
    return nullptr;
  }
  DWORD type = 0, value = 0, size = sizeof value;
  rc = RegQueryValueEx(key, u"EOJTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) {
    value = kDefaultEojTimeout;
    rc = RegSetValueEx(key, u"EOJTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (rc != ERROR_SUCCESS) {
      Dbg_LogError("InitializePrintMonitor", "cannot write EOJTimeout, error %d", static_cast<int>(rc));
      RegCloseKey(key);
      SetLastError(static_cast<DWORD>(rc));
      return nullptr;
    }
  }
  RegCloseKey(key);
  return &g_MonitorEx;
}

void LM_Initialize() {
  DbgScope scope("LM_Initialize");
  auto& m = nx::langmon::monitor_state();
  if (!MISC_GetPathName(m.status_file, MAX_PATH, MISC_PATH_COMMON_DOCUMENTS | MISC_PATH_STATUS_FILE))
    Dbg_LogError("LM_Initialize", "no shared status file");
  m.last_status[0] = 0;
}
