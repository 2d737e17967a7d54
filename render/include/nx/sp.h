// Spool page files: pages stored during the job, already compressed, and output in the order that
// copies, collation, reverse order, booklet and duplex need.
//
// Stored formats (little-endian, written and read byte by byte):
// - a page file "<job folder>/%08d" (named by the written-page index): one SpoolPageHeader and its
//   data;
// - a store file (job-build store, booklet file): an 8-byte file header {page count, header size 8}
//   followed by the pages, each a SpoolPageHeader and its data, found by walking the headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "nx/pdev.h"
#include "nx/wintypes.h"

#pragma pack(push, 1)
// The header in front of every stored page (30 bytes).
struct SpoolPageHeader {
  DWORD width;           // page width in pixels
  DWORD height;          // page height in lines
  DWORD reserved;        // 0
  DWORD BlackDotCount;   // black pixels of the page (booklet pages: 0)
  DWORD compressedSize;  // page data bytes before encryption (booklet pages: 0)
  DWORD dataLen;         // stored data bytes that follow the header
  DWORD fwPaper;         // printer paper code
  WORD FirstPageOri;     // orientation of the job's first page (booklet pages: 0)
};
// The header of a store file (8 bytes).
struct SpoolStoreHeader {
  DWORD pageCount;   // pages stored
  DWORD headerSize;  // 8
};
#pragma pack(pop)
static_assert(sizeof(SpoolPageHeader) == 30);
static_assert(offsetof(SpoolPageHeader, width) == 0);
static_assert(offsetof(SpoolPageHeader, height) == 4);
static_assert(offsetof(SpoolPageHeader, reserved) == 8);
static_assert(offsetof(SpoolPageHeader, BlackDotCount) == 12);
static_assert(offsetof(SpoolPageHeader, compressedSize) == 16);
static_assert(offsetof(SpoolPageHeader, dataLen) == 20);
static_assert(offsetof(SpoolPageHeader, fwPaper) == 24);
static_assert(offsetof(SpoolPageHeader, FirstPageOri) == 28);
static_assert(sizeof(SpoolStoreHeader) == 8);
static_assert(offsetof(SpoolStoreHeader, headerSize) == 4);

inline constexpr DWORD SP_STORE_HEADER_SIZE = 8;
inline constexpr DWORD SP_PAGE_HEADER_SIZE = 30;
// Pages of one store file at most (a store file is refused beyond it).
inline constexpr DWORD SP_STORE_MAX_PAGES = 100000;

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

// ---- per-page spool files ----
BOOL SP_WritePageFile(LPCWSTR folder, DWORD index, const SpoolPageHeader* header, const BYTE* data);
// Reads the header and, when `buffer` is given, the data ("buffer to small %d / %d").
BOOL SP_ReadPageFile(LPCWSTR folder, DWORD index, SpoolPageHeader* header, BYTE* buffer, DWORD bufferSize);

// ---- store files ----
// Appends a page (creating the store when missing). 1/0.
BOOL MISC_SP_WritePageData(LPCWSTR storeFile, const SpoolPageHeader* header, const BYTE* data);
// Reads page `index` (header, and the data when `buffer` is given). 1/0.
BOOL MISC_SP_GetPageData(LPCWSTR storeFile, DWORD index, SpoolPageHeader* header, BYTE* buffer,
                         DWORD bufferSize);
// dataLen of page `index` (and its paper code into *paper); 0 when it cannot be read.
LONG MISC_SP_GetPageDataSize(LPCWSTR storeFile, DWORD index, DWORD* paper);
// Pages stored; 0 when the store cannot be read.
LONG MISC_SP_GetPageCount(LPCWSTR storeFile);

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

// Byte-by-byte encoding of the stored headers.
void encode_spool_page_header(const SpoolPageHeader& h, std::span<BYTE, SP_PAGE_HEADER_SIZE> out);
SpoolPageHeader decode_spool_page_header(std::span<const BYTE, SP_PAGE_HEADER_SIZE> in);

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
