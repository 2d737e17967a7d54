// Assembly of one page record: the page data (compressed, checked, encrypted) behind the 34-byte
// header, built in one buffer so that the record is written with one call.
#pragma once

#include "nx/pagejob.h"
#include "nx/pagerecord-header.h"
#include "nx/wintypes.h"

namespace nx {

// A growing MemAlloc block that holds a page record while it is built. Owns `data` until released.
struct RecordBuffer {
  BYTE* data = nullptr;
  SIZE_T capacity = 0;
  SIZE_T length = 0;
  bool failed = false;  // an allocation failed; the content is incomplete

  RecordBuffer() = default;
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;
  ~RecordBuffer();
  [[nodiscard]] bool reserve(SIZE_T bytes);
  [[nodiscard]] bool append(const BYTE* bytes, SIZE_T count);
  // Gives back the room beyond `length` when it is much larger than the content, as after a page
  // compressed into room for its whole bitmap. False (content kept as it is) when no smaller
  // block can be had.
  bool shrink_to_fit();
  // Hands the block to the caller (free it with MemFree).
  BYTE* release();
};

// The first half of the record assembly: the page's bitmap becomes its page data (compressed,
// checked, encrypted) behind kPageHeaderSize bytes of room for the header; fmBits then holds the
// record, CurPageDataLen its length, RecordBuilt is 1. The page's order and its spool file are not
// needed for this, so it may run where the page was processed; Prnt_WriteOneBandData finishes it.
[[nodiscard]] bool build_page_record(PageJob* lpJob, float* jbigTimer);

// Whether pages of this record go out at 2 bits per sample (1200 dpi printed as 600 with 2 bits).
bool page_is_two_bit(const PageJob* lpJob);

// The header values of the record, from the page job and its sizes.
PageRecordHeader page_record_header_of(const PageJob* lpJob);

}  // namespace nx

// Compresses `height` rows of `lineBytes` bytes (`width` samples) by the record's compression mode and
// appends the result to `out`: mode 0 the bytes as they are, any other mode a JBIG image entity.
// Adds the time to *jbigTimer. Returns the bytes appended, 0 on failure.
SIZE_T Prnt_OutputCompression(const PageJob* lpJob, const BYTE* bits, LONG width, LONG height, LONG lineBytes,
                              nx::RecordBuffer& out, float* jbigTimer);

// Writes the 34-byte header of the record into `buffer`; *length gets 34. Always succeeds.
BOOL PJL_WritePageHeaderType2(const PageJob* lpJob, BYTE* buffer, DWORD* length);

// The page end of the print and fax variants: nothing.
BOOL Prnt_EndPage(PageJob* lpJob);
