// Spool page files: pages stored during the job and output in the order that copies, collation,
// reverse order, booklet and duplex need.
#pragma once

#include "nx/pdev.h"
#include "nx/wintypes.h"

BOOL SP_OpenFile(PDEV* lpDevice);
// Outputs the stored pages from sheet `firstPage` on.
BOOL SP_FlushFile(PDEV* lpDevice, DWORD firstPage);
BOOL SP_CloseFile(PDEV* lpDevice);
