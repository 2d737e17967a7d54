// Worker threads of a job (one output thread, one image thread per page) and the cancel check.
#pragma once

#include "nx/pagejob.h"
#include "nx/pdev.h"
#include "nx/wintypes.h"

// Starts the output thread when the job uses worker threads and none runs.
void Page_CreateProcThread(PDEV* lpDevice);
// Hands a page to an image thread in the slot m_CurPage % ThreadJBIGMax.
BOOL THREAD_PrintOneBand(PDEV* lpDevice, PageJob* lpJob);
// Writes every finished page and, when ExitAllThread is set, waits for the output thread to end.
void Page_TerminateThread(PDEV* lpDevice);
// Whether the spooler reports the job cancelled (deleting), or printer data "FaxCancel" is 1 for
// a fax driver.
BOOL Page_IsJobCancel(PDEV* lpDevice, DWORD jobId);
