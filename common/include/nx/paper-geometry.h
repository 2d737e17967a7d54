// Page geometry: a paper's size and printable area in device pixels at the job's resolution.
//
// The margin is given in 0.1 mm (the render driver passes 43, or 0 for fax jobs and long paper).
// The printable width is rounded to a multiple of 32 pixels so that band rows are whole 32-bit
// words.
#pragma once

#include <span>

#include "nx/paper-tables.h"
#include "nx/wintypes.h"

// The fax page size in pixels that replaces every computed size for the fax driver.
inline constexpr LONG FAX_PAGE_WIDTH = 1728;
inline constexpr LONG FAX_PAGE_LENGTH = 2208;

// Margin in pixels: ceil(dpi x margin x 100 / 25400), margin in 0.1 mm.
LONG Lres_GetPageMargin(LONG dpi, LONG margin);

// Fills `out` for paper `code` of the printer's paper table at resolution code `dpiCode`. For the
// custom codes 0 and 256, `width` and `length` (0.1 mm) give the size, paper_type becomes 96 and
// the other members keep what `out` held. Returns FALSE only when `out` is null.
BOOL Lres_CalPaperFormat(std::span<const PAPERFORMAT> table, int code, LONG width, LONG length, int dpiCode,
                         LONG margin, PAPERFORMAT* out);

// Printable width and length only, as Lres_CalPaperFormat computes them, with the x and y
// resolution exchanged for a paper fed turned (feed_type 2). With the fax bit (0x40000000) in
// `flags` the result is the fax page. Returns FALSE only when an output is null.
BOOL Lres_CalPaperSize(std::span<const PAPERFORMAT> table, int code, LONG width, LONG length, int dpiCode,
                       DWORD flags, LONG margin, LONG* xPhy, LONG* yPhy);
