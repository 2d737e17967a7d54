// Stored spool pages: the header in front of every stored page, the per-page spool files and the
// store files, as the render driver writes them and tools read them back.
//
// Stored formats (little-endian, written and read byte by byte):
// - a page file "<job folder>/%08d" (named by the written-page index): one SpoolPageHeader and its
//   data;
// - a store file (job-build store, booklet file): an 8-byte file header {page count, header size 8}
//   followed by the pages, each a SpoolPageHeader and its data, found by walking the headers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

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

namespace nx {

// Byte-by-byte encoding of the stored headers.
void encode_spool_page_header(const SpoolPageHeader& h, std::span<BYTE, SP_PAGE_HEADER_SIZE> out);
SpoolPageHeader decode_spool_page_header(std::span<const BYTE, SP_PAGE_HEADER_SIZE> in);

}  // namespace nx

namespace nx::sp {

// The native path of a WCHAR path (a Windows-style path is mapped into the root).
std::filesystem::path native_path(LPCWSTR path);
// The page file "<folder>%08d".
std::filesystem::path page_file_path(LPCWSTR folder, DWORD index);

}  // namespace nx::sp
