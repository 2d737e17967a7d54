// Page processing hand-off. The processing chain itself (scaling, halftoning, cropping, placement,
// watermark, N-up composition, booklet storage, polarity, rotation, mirror) arrives with the page
// image processing module; until then a page keeps the bitmap band accumulation made, and only
// the routing of the page is decided here.
#include "nx/band.h"

#include "nx/dbglog.h"
#include "nx/settings-record.h"

BOOL Band_PrintOneBandProc(PageJob* lpJob) {
  DbgScope scope("Band_PrintOneBandProc");
  if (lpJob == nullptr) return FALSE;
  // 1-up pages are sent now; N-up cells wait for their sheet and booklet pages for the imposition.
  const bool booklet = lpJob->BookletMode == static_cast<WORD>(DMDUP_DUPLEX_WITH_BOOKLET) ||
                       lpJob->BookletMode == static_cast<WORD>(DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION);
  lpJob->ContinueProc = (lpJob->NUP < 2 && !booklet) ? 1 : 0;
  return TRUE;
}

BOOL Band_EnhanceProc(PageJob* lpJob) {
  DbgScope scope("Band_EnhanceProc");
  // Printer polarity, rotation, mirror, 180-degree turns and the black-dot count arrive with the
  // page image processing module.
  return lpJob != nullptr ? TRUE : FALSE;
}
