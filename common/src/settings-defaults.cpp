// The driver's default job settings.
#include <cmath>
#include <cstring>

#include "nx/dbglog.h"
#include "nx/paper-tables.h"
#include "nx/settings.h"
#include "nx/strings.h"

namespace {

// Hundredths of an inch from tenths of a millimetre, truncated. Worked in single precision on
// purpose: Letter's 2159 gives 850 there, where double precision gives 849.
SHORT tenth_mm_to_inch100(SHORT tenthMm) {
  return static_cast<SHORT>(std::trunc(tenthMm / 2.54f));
}

}  // namespace

// Returns FALSE only for a null record. Any member not assigned below stays zero because of the
// memset.
BOOL SetDefaultDevMode(ENVIRONMENT* pdm, LPCWSTR printerName, BOOL bMetric) {
  DbgScope scope("SetDefaultDevMode");
  if (pdm == nullptr) {
    Dbg_LogError("SetDefaultDevMode", "no settings record to fill");
    return FALSE;
  }
  // Clearing first means a record reused from an earlier job keeps no stale values in members this
  // function does not set.
  std::memset(static_cast<void*>(pdm), 0, sizeof(ENVIRONMENT));
  DEVMODEW& dm = pdm->dm;
  PRIVDEVMODE& noxpdm = pdm->pdm;

  // With a null name the device name stays all zero.
  if (printerName != nullptr) nx::write_text_field(&dm, nx::kDmDeviceName, nx::u16view(printerName));
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmDriverVersion = 0x500;
  dm.dmSize = ENVIRONMENT_DM_SIZE;
  dm.dmDriverExtra = ENVIRONMENT_DRIVER_EXTRA;
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_DUPLEX | DM_YRESOLUTION | DM_TTOPTION | DM_COLLATE |
                DM_FORMNAME | DM_MEDIATYPE;
  // Fixes the combined mask at compile time, so a changed flag value in a header breaks the build
  // instead of silently changing the stored fields.
  static_assert((DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                 DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_DUPLEX | DM_YRESOLUTION | DM_TTOPTION | DM_COLLATE |
                 DM_FORMNAME | DM_MEDIATYPE) == 0x0201F70F);
  Dbg_Log("SetDefaultDevMode", "pdm->dm.dmDeviceName = %s",
          nx::text_field_utf8(&dm, nx::kDmDeviceName).c_str());
  Dbg_Log("SetDefaultDevMode", "pdm->dm.dmDriverExtra = %d", dm.dmDriverExtra);
  Dbg_Log("SetDefaultDevMode", "DEVMODE = %d", static_cast<int>(sizeof(DEVMODEW)));
  Dbg_Log("SetDefaultDevMode", "ENVIRONMENT = %d", static_cast<int>(sizeof(ENVIRONMENT)));

  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmDuplex = DMDUP_SIMPLEX;
  dm.dmCollate = DMCOLLATE_FALSE;
  dm.dmDefaultSource = DMBIN_AUTO;
  dm.dmTTOption = DMTT_BITMAP;
  dm.dmColor = DMCOLOR_MONOCHROME;
  Dbg_Log("SetDefaultDevMode", "dmDefaultSource = %d", dm.dmDefaultSource);

  Dbg_Log("SetDefaultDevMode", "bMetric = %d", bMetric);
  dm.dmPaperSize = bMetric ? DMPAPER_A4 : DMPAPER_LETTER;
  // Letter and A4 are looked up in the fixed table, and its row gives the default dimensions.
  const int inx = ValidPaperFormat(dm.dmPaperSize);
  Dbg_Log("SetDefaultDevMode", "dmPaperSize = %d", dm.dmPaperSize);
  Dbg_Log("SetDefaultDevMode", "inx = %d", inx);
  const PAPERFORMAT& row = nx::kFixedPaperTable[static_cast<std::size_t>(inx)];
  // The table's dimensions are divided by ten. A row width of 21590 gives 2159 here, and 850 after
  // the inch conversion below.
  dm.dmPaperWidth = static_cast<SHORT>(row.PaperWidth / 10);
  dm.dmPaperLength = static_cast<SHORT>(row.PaperLength / 10);
  noxpdm.InchPaperWidth = tenth_mm_to_inch100(dm.dmPaperWidth);
  noxpdm.InchPaperLength = tenth_mm_to_inch100(dm.dmPaperLength);
  Dbg_Log("SetDefaultDevMode", "dmPaperWidth = %d", dm.dmPaperWidth);
  Dbg_Log("SetDefaultDevMode", "dmPaperLength = %d", dm.dmPaperLength);
  Dbg_Log("SetDefaultDevMode", "InchPaperWidth = %d", noxpdm.InchPaperWidth);
  Dbg_Log("SetDefaultDevMode", "InchPaperLength = %d", noxpdm.InchPaperLength);

  dm.dmCopies = 1;
  dm.dmNup = DMNUP_SYSTEM;
  dm.dmYResolution = 600;
  dm.dmPrintQuality = 600;
  dm.dmScale = 100;
  dm.dmMediaType = 257;
  dm.dmDitherType = 257;

  // ValidateSetDevMode merges an outside private part only when it carries this signature, so
  // records made here are accepted back.
  noxpdm.dwPrivDATA = PRIVDATA_SIGNATURE;
  noxpdm.WMBGApply = 1;
  noxpdm.NUP = 1;
  noxpdm.NUPLayoutStyle = 1;
  noxpdm.Density = 3;
  noxpdm.ScaleRatio = 100;
  // ScaleToPage and SavedPaperSize start as the default paper chosen above.
  noxpdm.ScaleToPage = dm.dmPaperSize;
  noxpdm.Feeding = 1;
  // These private copies mirror public values assigned earlier in this function, so they must stay
  // after those assignments.
  noxpdm.Collate = dm.dmCollate;
  noxpdm.Copies = dm.dmCopies;
  noxpdm.Orientation = dm.dmOrientation;
  noxpdm.SecuryMode = SECURITY_STORAGE;
  noxpdm.BookletSheets = 3;
  noxpdm.BookletDivideMode = 1;
  noxpdm.PJLTimeOut = 300;
  noxpdm.SecRemoveFile = 1;
  noxpdm.SavedPaperSize = dm.dmPaperSize;
  noxpdm.TwinColorDiff = 30;
  noxpdm.ComponentID = 5;
  Dbg_Log("SetDefaultDevMode", "noxpdm->ScaleToPage = %d", noxpdm.ScaleToPage);
  return TRUE;
}
