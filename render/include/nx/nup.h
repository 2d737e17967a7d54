// N-up composition: several logical pages reduced onto one sheet.
#pragma once

#include "nx/pagejob.h"
#include "nx/pdev.h"
#include "nx/wintypes.h"

// Prepares the current sheet entry of the N-up ring.
BOOL NUP_Init(PDEV* lpDevice);
// Frees every buffer of the N-up ring ("free NUP memory").
void NUP_ResourceFree(PDEV* lpDevice);
// Completes a full sheet after its last logical page.
BOOL Page_PrintNUP(PageJob* lpJob);
