// N-up hand-off. Composing logical pages onto a sheet arrives with the N-up module; the ring of
// sheets is owned here so that its buffers are freed at the end of every job.
#include "nx/nup.h"

#include "nx/alloc.h"
#include "nx/dbglog.h"

BOOL NUP_Init(PDEV* lpDevice) {
  DbgScope scope("NUP_Init");
  // The sheet buffer of the current ring entry is made by the N-up module.
  return lpDevice != nullptr ? TRUE : FALSE;
}

void NUP_ResourceFree(PDEV* lpDevice) {
  if (lpDevice == nullptr) return;
  bool freed = false;
  for (NUPSheet& s : lpDevice->NUPRing) {
    if (s.hBuf != nullptr) freed = true;
    MemFree(s.hBuf);
    s = NUPSheet{};
  }
  if (freed) Dbg_Log("NUP_ResourceFree", "free NUP memory");
}

BOOL Page_PrintNUP(PageJob* lpJob) {
  DbgScope scope("Page_PrintNUP");
  // Completing a full sheet arrives with the N-up module.
  return lpJob != nullptr ? TRUE : FALSE;
}
