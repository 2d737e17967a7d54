// Booklet imposition at the end of a booklet job.
#pragma once

#include "nx/pdev.h"
#include "nx/wintypes.h"

// Reads the stored booklet pages back, imposes them and sends every sheet side.
BOOL Page_BookletProc(PDEV* lpDevice);
