// Spool page file hand-off. Storing pages and outputting them in the order that copies,
// collation, reverse order, booklet and duplex need arrive with the spool page file module.
#include "nx/sp.h"

#include "nx/dbglog.h"

BOOL SP_OpenFile(PDEV* lpDevice) {
  DbgScope scope("SP_OpenFile");
  return lpDevice != nullptr ? TRUE : FALSE;
}

BOOL SP_FlushFile(PDEV* lpDevice, DWORD firstPage) {
  DbgScope scope("SP_FlushFile");
  (void)firstPage;
  return lpDevice != nullptr ? TRUE : FALSE;
}

BOOL SP_CloseFile(PDEV* lpDevice) {
  DbgScope scope("SP_CloseFile");
  return lpDevice != nullptr ? TRUE : FALSE;
}
