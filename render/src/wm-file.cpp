// Watermark file hand-off: making the job's watermark image (text through the status monitor,
// image through the overlay pipeline) arrives with the watermark module; until then the job
// prints without a watermark image.
#include "nx/wm-file.h"

#include "nx/dbglog.h"
#include "nx/strings.h"

BOOL WM_CreateWMFile(LPCWSTR fileName, LONG width, LONG height, PDEV* lpDevice, BOOL textWatermark) {
  DbgScope scope("WM_CreateWMFile");
  Dbg_Log("WM_CreateWMFile", "%s, %d x %d, %s", nx::to_utf8(fileName).c_str(), static_cast<int>(width),
          static_cast<int>(height), textWatermark ? "text" : "image");
  return lpDevice != nullptr ? TRUE : FALSE;
}
