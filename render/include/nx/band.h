// Page processing of one page job: scaling, halftoning, cropping, placement, watermark, N-up
// composition or booklet storage, then printer polarity, rotation, mirror and black-dot count.
//
// Every step works on the record's own bitmap only (fmBits, fmWidth, fmHeight, fmWidthBytes,
// fmSize), so several image threads may process different pages at once. A step that changes the
// size swaps in a new MemAlloc block and frees the old one at once.
#pragma once

#include "nx/pagejob.h"
#include "nx/wintypes.h"

// Turns the page's bitmap into the 1-bit page on the paper; sets the record's ContinueProc mark
// when the page is to be sent now. FALSE when a step failed; the page is then not sent.
BOOL Band_PrintOneBandProc(PageJob* lpJob);
// Printer polarity, rotation, mirror and 180-degree turns of a page that is to be sent, its
// black-dot count, and its copy into the twin-colour pair buffer.
BOOL Band_EnhanceProc(PageJob* lpJob);

// ---- the steps ----

// Gray pages enlarged by a custom scale: keeps only the top-left part that will cover the paper
// after the enlargement. A failed allocation is logged and leaves the page as it was.
void Band_PreScalePage(PageJob* lpJob);
// Gray pages: scales the page to its target size (multiples of 32 pixels, at most 400 %) and
// updates imgScale. FALSE when the scaled page cannot be allocated.
BOOL Band_ScalePage(PageJob* lpJob);
// Copies min(srcHeight, dstHeight) lines of min(srcLineBytes, dstLineBytes) bytes from the
// top-left of src to the top-left of dst; the rest of dst keeps its content.
void Band_CropImage(const BYTE* src, LONG srcHeight, LONG srcLineBytes, BYTE* dst, LONG dstHeight,
                    LONG dstLineBytes);
// Gray pages: halftones the page and makes dark text and line areas (found by an edge filter on
// the gray page) solid.
BOOL Band_BorderProc(PageJob* lpJob);
// Gray pages: 1 bit per pixel through the job's threshold table (or the printer's custom table).
// FALSE without a table.
BOOL Band_Gray2Halftone(PageJob* lpJob);
// 1-bit 1-up pages: places the page on a white page of the paper's physical size.
BOOL Band_WholePageAdjust(PageJob* lpJob);
// 1-bit pages: rotates by 90 degrees, clockwise for direction 1, counter-clockwise for 0.
BOOL Band_RotatePage(PageJob* lpJob, int direction);
// Developer dump of the page as a BMP file "p<page>-<n>.bmp" in the driver's temporary folder.
// `what` names the stage in the log. FALSE when the file cannot be written.
BOOL Band_SavePage(PageJob* lpJob, const char* what);
// Frees the page bitmap.
void Band_FreePageResource(PageJob* lpJob);
