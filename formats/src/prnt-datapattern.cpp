// Data-pattern checks: a 4-byte checksum appended to the page data lets the printer detect a page
// that was damaged between the driver and the engine.
//
// Rows are addressed with the bitmap's real line length. Addressing them as width / 8 bytes (the
// alternative) lands on the wrong bytes for widths that are not a multiple of 8 — the "last row"
// would start inside an earlier row — so the checksum would no longer describe the page's corners.
#include "nx/dbglog.h"
#include "nx/prnt-pagedata.h"

namespace {

bool usable(const BYTE* bitmap, LONG width, LONG height, LONG lineBytes) {
  return bitmap != nullptr && width > 0 && height > 0 && lineBytes >= nx::line_bytes_for_width(width);
}

}  // namespace

BOOL Prnt_AddDataPattern(BYTE* bitmap, LONG width, LONG height, LONG lineBytes) {
  DbgScope scope("Prnt_AddDataPattern");
  if (!usable(bitmap, width, height, lineBytes)) {
    Dbg_LogError("Prnt_AddDataPattern", " API_WRONG_PARAMETER");
    return FALSE;
  }
  for (SIZE_T at : nx::data_pattern_corners(height, lineBytes)) bitmap[at] = 0xFF;
  return TRUE;
}

DWORD Prnt_DataPatternChkSum(BYTE* bitmap, LONG width, LONG height, LONG lineBytes) {
  DbgScope scope("Prnt_DataPatternChkSum");
  if (!usable(bitmap, width, height, lineBytes)) {
    Dbg_LogError("Prnt_DataPatternChkSum", " API_WRONG_PARAMETER");
    return kDataPatternNoBitmap;
  }
  // Top-left ends up in the highest byte. All four are read before any is marked: on a page of one
  // row or one byte column corners share bytes.
  const auto corners = nx::data_pattern_corners(height, lineBytes);
  DWORD sum = 0;
  for (SIZE_T at : corners) sum = sum << 8 | bitmap[at];
  for (SIZE_T at : corners) bitmap[at] = kDataPatternCornerMark;
  Dbg_Log("Prnt_DataPatternChkSum", "checksum = 0x%08X", sum);
  return sum;
}

DWORD Prnt_DataPatternChkSum_old(const BYTE* bitmap, LONG width, LONG height, LONG lineBytes) {
  DbgScope scope("Prnt_DataPatternChkSum_old");
  if (!usable(bitmap, width, height, lineBytes) || width < 8) {
    Dbg_LogError("Prnt_DataPatternChkSum_old", " API_WRONG_PARAMETER");
    return 0;
  }
  // The sampled column walks one byte to the right per row and wraps within the whole bytes of
  // the row, so successive samples cover the page diagonally.
  const LONG columns = width / 8;
  DWORD sum = 0;
  for (LONG row = 0; row < height; row += 32) {
    const LONG column = row % columns;
    sum += bitmap[static_cast<SIZE_T>(row) * static_cast<SIZE_T>(lineBytes) + static_cast<SIZE_T>(column)];
  }
  sum += bitmap[static_cast<SIZE_T>(height) * static_cast<SIZE_T>(lineBytes) - 1];
  Dbg_Log("Prnt_DataPatternChkSum_old", "checksum = 0x%08X", sum);
  return sum;
}
