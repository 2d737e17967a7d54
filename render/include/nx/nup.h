// N-up composition: several logical pages reduced onto one sheet.
//
// A sheet of the context's N-up ring (NUPRing[NUPIndex]) is prepared by NUP_Init when its first
// page starts, receives each logical page in its cell (NUP_PrintOneBand, on the page's image
// thread) and is taken over by Page_PrintNUP on the output thread after its last page, in page
// order. Bitmaps here are 1-bit in the drawing polarity (a set bit is white) until the finished
// sheet passes Band_EnhanceProc.
#pragma once

#include "nx/pagejob.h"
#include "nx/pdev.h"
#include "nx/wintypes.h"

// ---- border styles (NUPBorder) ----
inline constexpr DWORD NUP_BORDER_NONE = 0;
inline constexpr DWORD NUP_BORDER_SOLID = 1;
inline constexpr DWORD NUP_BORDER_DASH = 2;

// Prepares the current sheet entry of the N-up ring: the cell size (NUPWidth x NUPHeight) for the
// work paper and orientation, and a white sheet buffer. FALSE for an N-up value other than 1, 2,
// 4, 6, 9, 16 or when the sheet cannot be allocated ("allocate n-up page memory fail!").
BOOL NUP_Init(PDEV* lpDevice);
// Frees every buffer of the N-up ring ("free NUP memory").
void NUP_ResourceFree(PDEV* lpDevice);

// Places one logical page (1-bit) in its cell of the record's sheet: cut to the output size,
// border, centring in the cell, copy into the sheet. FALSE when a step failed.
BOOL NUP_PrintOneBand(PageJob* lpJob);
// Replaces the page by a white NUPWidth x NUPHeight cell with the page in its centre.
BOOL NUP_AdjustToWholePage(PageJob* lpJob);
// Copies the 1-bit src (srcWidth x srcHeight) into the centre of the 1-bit dst (dstWidth x
// dstHeight), shifting bits inside bytes; rows are (width + 7) / 8 bytes. The part of dst that src
// does not cover keeps its content; a source larger than dst keeps its top-left part.
void NUP_WholeNupFrame(const BYTE* src, LONG srcWidth, LONG srcHeight, BYTE* dst, LONG dstWidth,
                       LONG dstHeight);
// Copies the record's cell into its place on the sheet (by the layout table) and counts it.
BOOL NUP_ComposeXY(PageJob* lpJob);
// Border column x of a 1-bit bitmap of `height` rows: black in every row (solid) or where the
// dash pattern of `resolution`, read bit by bit down the rows, has a 1 (dashed).
void NUP_DrawVertLine(DWORD resolution, BYTE* bits, LONG x, LONG height, LONG lineBytes, LONG reserved,
                      DWORD borderStyle);
// Border row of lineBytes bytes: black (solid) or the dash pattern repeated along the row.
void NUP_DrawHorzLine(DWORD resolution, BYTE* row, LONG lineBytes, DWORD borderStyle);

// Completes a full sheet after its last logical page: the sheet becomes the record's page, placed
// on the paper and enhanced, and is marked to be sent. Does nothing for other pages.
BOOL Page_PrintNUP(PageJob* lpJob);

// The page order of an N-up sheet: for each cell in row-major order, the index (0-based within the
// sheet) of the page placed there. nullptr for an N-up value without a table ("Invalid NUP
// value"); the list has NUP entries. A style outside 1..4 counts as 1.
const BYTE* Lib_GetNUPLayout(int orientation, DWORD NUP, DWORD layoutStyle);

namespace nx {

// Cells of an N-up sheet.
struct NupGrid {
  DWORD cols = 0;
  DWORD rows = 0;
};

// The cell grid of a sheet: 2 x 1 (portrait) or 1 x 2 (landscape) for 2-up, 2 x 2, 3 x 3, 4 x 4
// for 4, 9 and 16, 3 x 2 (portrait) or 2 x 3 (landscape) for 6-up; booklet sheets are always
// 2 x 1. {0, 0} for any other value.
NupGrid nup_grid(DWORD NUP, bool landscape, bool bookletSheet);

// Whether the composed sheet lies across the paper (its width runs along the paper's length):
// landscape sheets of 1, 4, 9 and 16 cells and portrait sheets of 2 and 6 cells. Such a sheet is
// placed on the paper turned and is rotated to the feed direction by the enhance step.
constexpr bool nup_sheet_across(DWORD NUP, bool landscape) {
  if (landscape) return NUP == 1 || NUP == 4 || NUP == 9 || NUP == 16;
  return NUP == 2 || NUP == 6;
}

// The sheet set-up of NUP_Init; `allocate` false computes the cell size only (booklet sheets get
// their buffer when the booklet is imposed).
BOOL nup_prepare_sheet(PDEV* lpDevice, bool allocate);

}  // namespace nx
