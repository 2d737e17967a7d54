// Job hooks run by DrvStartDoc before the first page: the pay-print service hand-over, the printer
// preheat request and the secure-print and accounting dialogs of the status monitor.
#pragma once

#include "nx/pdev.h"
#include "nx/wintypes.h"

BOOL Page_ExecuteATM_EXE(PDEV* lpDevice);
BOOL Page_ExecuteATM_BAT(PDEV* lpDevice);
BOOL Page_ExecutePreheat(PDEV* lpDevice);
BOOL Page_ExecuteSecDlg(PDEV* lpDevice);
BOOL Page_ExecuteActDlg(PDEV* lpDevice);
