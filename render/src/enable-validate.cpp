// The identity check every entry point runs before it touches a context.
#include "nx/dbglog.h"
#include "nx/enable.h"
#include "nx/gdi-services.h"
#include "nx/thread.h"

namespace {

// The identity words of a context, with the messages and the engine error of each failure.
bool identity_holds(const PDEV* lpDevice, const char* caller) {
  if (lpDevice == nullptr) {
    Dbg_LogError(caller, "NULL lpDevice");
    EngSetLastError(ERROR_INVALID_ACCESS);
    return false;
  }
  if (lpDevice->BeginID != PDEV_BEGIN_ID) {
    Dbg_LogError(caller, "Invalid PDEV Begin ID (%08lx)", static_cast<unsigned long>(lpDevice->BeginID));
    EngSetLastError(ERROR_INVALID_DATA);
    return false;
  }
  if (lpDevice->PDEVSize != sizeof(PDEV)) {
    Dbg_LogError(caller, "Invalid PDEV size (%ld)", static_cast<long>(lpDevice->PDEVSize));
    EngSetLastError(ERROR_INVALID_DATA);
    return false;
  }
  if (lpDevice->EndID != PDEV_END_ID) {
    Dbg_LogError(caller, "Invalid PDEV End ID (%08lx)", static_cast<unsigned long>(lpDevice->EndID));
    EngSetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

}  // namespace

BOOL Enable_bValidatePDEV(const PDEV* lpDevice) {
  return identity_holds(lpDevice, "Enable_bValidatePDEV");
}

namespace nx {

// The context behind a surface by its identity alone. DrvEndDoc uses this form: it must reach its
// context after an abort or a cancel to stop the workers and free the job, which the full check
// below would refuse.
PDEV* pdev_from_surface(SURFOBJ* pso, const char* caller) {
  if (pso == nullptr) {
    Dbg_LogError(caller, "Null Pso");
    EngSetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto* lpDevice = reinterpret_cast<PDEV*>(pso->dhpdev);
  return identity_holds(lpDevice, caller) ? lpDevice : nullptr;
}

}  // namespace nx

PDEV* ValidatePDEVFromSurfObj(SURFOBJ* pso) {
  PDEV* lpDevice = nx::pdev_from_surface(pso, "ValidatePDEVFromSurfObj");
  if (lpDevice == nullptr) return nullptr;
  if (EngCheckAbort(pso)) {
    Dbg_Log("ValidatePDEVFromSurfObj", "EngCheckAbort returns TRUE");
    // The document was aborted: stop the workers as for a spooler cancel, so that no wait of the
    // printing thread goes on for a job nobody will print.
    lpDevice->m_JobData.ExitAllThread = 1;
    return nullptr;
  }
  if ((lpDevice->flags & PDEV_JOB_STARTED) && Page_IsJobCancel(lpDevice, lpDevice->JobId)) {
    lpDevice->m_JobData.ExitAllThread = 1;
    return nullptr;
  }
  return lpDevice;
}
