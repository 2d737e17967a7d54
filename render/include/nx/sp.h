// Spool page files: pages stored during the job, already compressed, and output in the order that
// copies, collation, reverse order, booklet and duplex need. The files' format is in
// nx/sp-store.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "nx/pdev.h"
#include "nx/sp-store.h"
#include "nx/wintypes.h"

// CollateType values of copies produced by the driver with sorting.
inline constexpr SHORT COLLATE_TYPE_SAME_PARITY = 51;
inline constexpr SHORT COLLATE_TYPE_OTHER_PARITY = 52;

// One entry of the hardware duplex output order.
struct SpOutputEntry {
  DWORD index = 0;     // page index (of a blank entry: the page whose size and paper it takes)
  bool blank = false;  // a blank side is output instead of the page
};

// ---- the job's files ----
// Names the job-build store (printer data "Job Build") or the booklet file of this job. 1.
BOOL SP_OpenFile(PDEV* lpDevice);
// Removes the booklet file, the page files and the job folder (kept with debug level 2). 1.
BOOL SP_CloseFile(PDEV* lpDevice);

// ---- output of stored pages ----
// Outputs the stored pages from sheet `firstPage` on.
BOOL SP_FlushFile(PDEV* lpDevice, DWORD firstPage);
BOOL SP_OutputOnePage(PDEV* lpDevice, DWORD index);
// A blank side with the size and paper of stored page `index` (of `storeFile`, or of the page files
// when it is null).
BOOL SP_AddBlankPage(PDEV* lpDevice, LPCWSTR storeFile, DWORD index);
// The hardware duplex order of `pages` stored pages into `table`; the number of entries.
DWORD SP_BuildOutputTable(PDEV* lpDevice, DWORD pages, std::span<SpOutputEntry> table);
// `copies` copies of the hardware duplex order, counted off in cCopies (0 when all are out; one
// sheet only while the first copy is output as the job is drawn).
BOOL SP_HardwareDuplexOut(PDEV* lpDevice, DWORD copies, DWORD pages);
BOOL SP_ManualDuplexOut(PDEV* lpDevice, DWORD copies, DWORD pages);
// One pass of manual duplex: `pass` 1 the first (odd pages), 0 the second (even pages).
BOOL SP_ManualDuplexOutputType3(PDEV* lpDevice, DWORD pages, DWORD pass);

namespace nx {

// The CollateType a page output now carries (the settings' Sorting, or 51/52 for driver copies
// with sorting, by the parity of dmCopies and cCopies).
SHORT collate_type_for_output(const PDEV* lpDevice);

// The printer data value of the manual duplex hand-over. The driver writes both passes into the
// job as two PJL jobs (the first pass, then the second) and does not wait for the user: the value
// is 0 when the job starts and while the first pass is written, and 1 from the end of the first
// pass on (written and read back before the second pass starts). A host that sends the job to the
// printer tells the user to turn the stack over between the two PJL jobs while it is 1, and sets it
// back to 0 when the user has done so.
inline constexpr WCHAR kManualDuplexValue[] = u"ManulDuplex";

}  // namespace nx
