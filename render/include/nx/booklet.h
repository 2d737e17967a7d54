// Booklet imposition: the pages of a booklet job are stored while the job is drawn (each in its
// half-sheet cell, raw 1-bit, in the job's booklet file) and imposed at the end of the job in
// signatures, two pages per sheet side, so that the printed stack folds into a booklet.
#pragma once

#include <vector>

#include "nx/pagejob.h"
#include "nx/pdev.h"
#include "nx/wintypes.h"

// Reads the stored booklet pages back, imposes them and sends every sheet side. FALSE when no page
// was stored, when a page cannot be read (sides already sent stay sent) or when the job was
// cancelled.
BOOL Page_BookletProc(PDEV* lpDevice);
// Sends the current sheet side of the N-up ring as a two-sided landscape page. FALSE when the job
// is cancelled (ExitAllThread is then set) or memory is short.
BOOL Page_FlushNUP(PDEV* lpDevice);

namespace nx {

// The pages of one signature of E pages (E a multiple of 4) as a flat list, two per side: front of
// sheet i (E - 1 - 2i, 2i), back of sheet i (2i + 1, E - 2 - 2i); page numbers 0-based within the
// signature.
std::vector<DWORD> booklet_signature(DWORD E);
// Sheet sides to output for InPages stored pages in signatures of E pages.
DWORD booklet_need_sides(DWORD inPages, DWORD E);
// Pages per signature: all pages (rounded up to a multiple of 4) at once, or 4 per sheet of a
// group. A group of 0 sheets counts as all pages at once.
DWORD booklet_signature_pages(DWORD inPages, bool allAtOnce, DWORD sheetsPerGroup);

// Appends a booklet page (its cell bitmap) to the record's booklet file. Image threads of several
// pages may call it at the same time: the appends are serialised and the page number of each is
// remembered, so that the imposition reads the pages in page order whatever order they were
// processed in. FALSE when the page could not be written.
BOOL booklet_store_page(const PageJob* lpJob);
// Positions in the booklet file of its pages in page order (the identity for a file whose pages
// this process did not store), and forgetting a file's order.
std::vector<DWORD> booklet_page_order(const WCHAR* bookletFile, DWORD storedPages);
void booklet_forget(const WCHAR* bookletFile);

}  // namespace nx
