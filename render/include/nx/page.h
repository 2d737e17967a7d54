// The document, page and band life cycle of the render driver: the job folder, the page settings
// checks, band accumulation into the whole-page buffer, the page hand-off to the page processing
// and the blank pages that complete sheets.
#pragma once

#include "nx/pagejob.h"
#include "nx/pdev.h"
#include "nx/wintypes.h"

// ---- page settings checks (rerun at every page start and at the end of the job) ----
// The paper code of the sheet actually printed; also stored in ScaleToPage.
SHORT Page_PaperSizeCheck(PDEV* lpDevice);
// Whether duplex is used for the current paper; sets Accessory.
WORD Page_DuplexEnableCheck(PDEV* lpDevice);
// Sets imgScale (1/1000).
void Page_CalScaleRatio(PDEV* lpDevice);

// ---- document and page life cycle ----
// Makes the job's temporary folder under SavePath (up to 10 attempts).
BOOL CreateTempSpoolDir(PDEV* lpDevice);
// Counts a page start, prepares the N-up sheet and starts the page record stream.
BOOL Page_PostPageStart(PDEV* lpDevice);
// Completes the open sheet before a page whose paper or orientation differs from the previous one.
BOOL Page_CheckAndAddBlankPage(PDEV* lpDevice);
// Sends the fax cover page from the watermark image memory.
BOOL Page_SendFaxCoverPage(PDEV* lpDevice);
// Frees the job's buffers and clears the job-started flag.
void Page_ResourceFree(PDEV* lpDevice);

// ---- bands ----
void Page_Initializ(PDEV* lpDevice);
// Next band origin into *pptl ((-1, -1) when the page is complete).
void Page_UpdateBandCoord(PDEV* lpDevice, POINTL* pptl);
BOOL Page_1BitProcessAndSave(PDEV* lpDevice);
BOOL Page_24BitProcessRedColor(PDEV* lpDevice);
// Image 0 (main plane) or 1 (twin plane).
BOOL Page_24BitProcessAndSave(PDEV* lpDevice, int image);

// ---- page hand-off ----
BOOL Page_SendOnePage(PDEV* lpDevice);
// Copies the page buffer (twin buffer for index 1 with twin colour) into the record's bitmap and
// fills the record.
BOOL Page_GetMemPage(PDEV* lpDevice, PageJob* lpJob, int index);
void Page_GetPageSetting(PDEV* lpDevice, PageJob* lpJob);
// Hands the record to the page processing (a worker or the printing thread itself).
BOOL Page_PrintOneBand(PDEV* lpDevice, PageJob* lpJob);
// A white page that completes a duplex sheet or precedes a long-paper job.
BOOL Page_SendBlankPage(PDEV* lpDevice, int twinIndex);
// A white logical page that completes an N-up sheet.
BOOL Page_AddBlankNUP(PDEV* lpDevice);
// Twin colour: holds the first page of a pair and sends the merged pair with the second.
BOOL Page_FlushTwinPage(PDEV* lpDevice, PageJob* lpJob);

namespace nx {
// The image and output steps of one page as the printing thread runs them when there are no
// worker threads (also used by the worker hand-off until the workers arrive).
void run_page_steps_inline(PDEV* lpDevice, PageJob* lpJob);
// Frees the record's bitmap.
void free_page_bitmap(PageJob* lpJob);
// Waits until the page slot the next page uses is free: writes finished pages, sleeps 20 ms and
// checks for a cancel between looks.
void wait_for_free_slot(PDEV* lpDevice, DWORD slot);
}  // namespace nx
