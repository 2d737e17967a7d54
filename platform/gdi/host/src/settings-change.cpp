// Settings changes between pages, written into the public part of the job settings record the
// way an application changes its device mode before ResetDC.
#include <cstring>

#include "nx/devmode.h"
#include "nx/gdihost.h"

namespace nx::gdihost {

bool apply_settings_change(const SettingsChange& change, std::vector<std::uint8_t>* record,
                           std::string* error) {
  if (change.empty()) return true;
  if (record->size() < offsetof(DEVMODEW, dmYResolution) + sizeof(SHORT)) {
    *error = "the page asks for other settings, but the job has no settings record to change";
    return false;
  }
  // The record may be shorter than the current public part (older layouts); the members changed
  // here all lie within the oldest one, so only they are copied in and out.
  DEVMODEW dm{};
  const std::size_t n = std::min(record->size(), sizeof(DEVMODEW));
  std::memcpy(&dm, record->data(), n);
  if (change.paper) {
    dm.dmPaperSize = *change.paper;
    dm.dmFields |= DM_PAPERSIZE;
  }
  if (change.orientation) {
    dm.dmOrientation = *change.orientation;
    dm.dmFields |= DM_ORIENTATION;
  }
  if (change.dpi) {
    dm.dmPrintQuality = *change.dpi;
    dm.dmYResolution = *change.dpi;
    dm.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
  }
  if (change.copies) {
    dm.dmCopies = *change.copies;
    dm.dmFields |= DM_COPIES;
  }
  std::memcpy(record->data(), &dm, n);
  return true;
}

}  // namespace nx::gdihost
