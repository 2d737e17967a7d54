// Job hooks of the document start. Each hook's exchange (the pay-print programs and their shared
// memory, the status monitor's preheat, secure-print and accounting dialogs) arrives with the job
// hooks module; until then every hook succeeds without asking anything, so a job prints with the
// codes already in its settings.
#include "nx/page-jobhooks.h"

#include "nx/dbglog.h"

BOOL Page_ExecuteATM_EXE(PDEV* lpDevice) {
  DbgScope scope("Page_ExecuteATM_EXE");
  return lpDevice != nullptr ? TRUE : FALSE;
}

BOOL Page_ExecuteATM_BAT(PDEV* lpDevice) {
  DbgScope scope("Page_ExecuteATM_BAT");
  return lpDevice != nullptr ? TRUE : FALSE;
}

BOOL Page_ExecutePreheat(PDEV* lpDevice) {
  DbgScope scope("Page_ExecutePreheat");
  return lpDevice != nullptr ? TRUE : FALSE;
}

BOOL Page_ExecuteSecDlg(PDEV* lpDevice) {
  DbgScope scope("Page_ExecuteSecDlg");
  return lpDevice != nullptr ? TRUE : FALSE;
}

BOOL Page_ExecuteActDlg(PDEV* lpDevice) {
  DbgScope scope("Page_ExecuteActDlg");
  return lpDevice != nullptr ? TRUE : FALSE;
}
