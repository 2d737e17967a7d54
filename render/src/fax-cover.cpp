// The fax job's cover page image, made by the status monitor's bitmap job.
#include "nx/fax-cover.h"

#include "nx/dbglog.h"
#include "nx/fax-files.h"
#include "nx/feature.h"
#include "nx/misc-path.h"
#include "nx/wm-file.h"
#include "nx/wm-store.h"

bool nx::make_fax_cover_image(PDEV* lpDevice) {
  constexpr const char* kFn = "make_fax_cover_image";
  if (!(lpDevice->DriverFeature & nx::drv_feature::kFAX)) return false;
  const DWORD mode = lpDevice->enableCoverPage;
  if (mode != 1 && mode != 2) return false;
  // Nobody else knows the job's paper when the status monitor is asked, so the request is written
  // here, just before it is asked (the fax pages only keep the labels and the sender).
  const std::u16string ini = nx::fax::file_path(0);
  const DEVMODEW& dm = lpDevice->dm.dm;
  const nx::fax::CoverRequest request{dm.dmPaperSize, dm.dmPrintQuality, dm.dmYResolution, dm.dmOrientation,
                                      static_cast<int>(mode)};
  if (ini.empty() || !nx::fax::write_data_for_sm(ini, request)) {
    Dbg_LogError(kFn, "DataForSM cannot be written: the fax goes without its cover page");
    return false;
  }
  // The request carries an item that passes the status monitor's checks; its text is not drawn
  // for the fax class. Full density, so that the screen leaves the cover page's text solid.
  lpDevice->WM = WM_DefaultItem(WM_KIND_TEXT);
  lpDevice->WM.wDensity = 100;
  if (!MISC_GetPathName(lpDevice->wmFileName, MAX_PATH, MISC_PATH_BMP)) return false;
  // The bitmap is the fax page the cover is sent as (its layouts are in the fax raster), not the
  // page the document is drawn on at the printer's resolution.
  const PAPERFORMAT& p = lpDevice->curPaper;
  const LONG w = p.outXPhys > 0 ? p.outXPhys : p.XPhys, h = p.outYPhys > 0 ? p.outYPhys : p.YPhys;
  const bool made = WM_CreateWMFile(lpDevice->wmFileName, w, h, lpDevice, TRUE) != FALSE;
  Dbg_Log(kFn, "cover page %d x %d %s", static_cast<int>(w), static_cast<int>(h), made ? "made" : "not made");
  return made;
}
