// Driver feature flags.
#include "nx/feature.h"

#include "nx/dbglog.h"
#include "nx/misc-printerdata.h"

namespace nx {

DWORD read_driver_feature(HANDLE hPrinter) {
  // Reads the printer's feature bits with 0 as the default, so every flag reads as off when the
  // value is absent.
  return MISC_GetPrinterDataDWORD(hPrinter, PD_DRIVER_FEATURE, 0);
}

}  // namespace nx

void MISC_DisplayDriverFeature(DWORD driverFeature) {
  static constexpr char kDashes[] = "---------------------------------------------";
  static_assert(sizeof(kDashes) - 1 == 45);
  DbgScope scope("MISC_DisplayDriverFeature");
  Dbg_Log("MISC_DisplayDriverFeature", "DriverFeature = %x", driverFeature);
  Dbg_Log("MISC_DisplayDriverFeature", "%s", kDashes);
  // Each named flag is logged as 1 or 0; the names are string_views, hence the length-limited
  // %.*s.
  for (const nx::DriverFeatureName& f : nx::kDriverFeatureNames) {
    Dbg_Log("MISC_DisplayDriverFeature", "%.*s = %d", static_cast<int>(f.name.size()), f.name.data(),
            (driverFeature & f.mask) != 0 ? 1 : 0);
  }
  Dbg_Log("MISC_DisplayDriverFeature", "%s", kDashes);
}
