// Booklet hand-off: the imposition of the stored booklet pages arrives with the booklet module.
#include "nx/booklet.h"

#include "nx/dbglog.h"

BOOL Page_BookletProc(PDEV* lpDevice) {
  DbgScope scope("Page_BookletProc");
  return lpDevice != nullptr ? TRUE : FALSE;
}
