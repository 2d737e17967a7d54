// The job stream of a job: the PJL job header and trailer, the page records and their writing to
// the printer in page order.
#pragma once

#include "nx/pagejob.h"
#include "nx/pdev.h"
#include "nx/pjl-job.h"
#include "nx/prnt-page.h"
#include "nx/prnt-write.h"
#include "nx/wintypes.h"

// Writes the PJL job header once (flag PDEV_HEADER_WRITTEN).
BOOL Prnt_OpenJob(PDEV* lpDevice);
// Writes the job header if it is still missing and marks a page started. 1 on success.
BOOL Prnt_StartPage(PDEV* lpDevice);
// Writes the job trailer; refuses for a cancelled job.
BOOL Prnt_CloseJob(PDEV* lpDevice);
// Assembles the page record of a processed page (or stores it in the spool page file
// `writtenIndex`); adds the compression time to *jbigTimer.
BOOL Prnt_WriteOneBandData(PageJob* lpJob, DWORD writtenIndex, float* jbigTimer);
// Writes one finished record and releases its slot; 0 when the record is not finished.
BOOL Prnt_FlushPage(PDEV* lpDevice, PageJob* lpJob);
// Writes every finished record that is next in page order.
void Prnt_FlushAllFinishPage(PDEV* lpDevice);
