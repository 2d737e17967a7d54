// The job's watermark image: made at the start of the document for the page size, stamped on the
// pages that carry it.
#pragma once

#include "nx/pagejob.h"
#include "nx/pdev.h"
#include "nx/wintypes.h"

// Makes the watermark image `fileName` of width x height pixels for this job (a text watermark
// through the status monitor, an image through the overlay pipeline) and keeps it, rows top line
// first, in the context's watermark image memory. FALSE leaves no image: the pages print without.
BOOL WM_CreateWMFile(LPCWSTR fileName, LONG width, LONG height, PDEV* lpDevice, BOOL textWatermark);

// Writes the text-watermark request for the status monitor into the watermark ini file: "Text" and
// "Param" of section "Job Information".
BOOL WM_CreateTextBMP_SaveIni_New(PDEV* lpDevice, LPCWSTR wmFileName, int nWidth, int nHeight, int nDstScale,
                                  int nMaxPageDensity, double scale);

// Stamps the job's watermark image onto the 1-bit page of the record (a 0 bit of the watermark
// clears the page bit); nothing for a page without a watermark mode or without an image.
void WM_ApplyImageWaterMark(PageJob* lpJob);
