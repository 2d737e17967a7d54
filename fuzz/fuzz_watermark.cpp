// The watermark records read from ini files (item and text-watermark request, Base64) and the
// watermark bitmap the driver stamps on its pages: any input is refused or used within bounds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "nx/alloc.h"
#include "nx/wm-file.h"
#include "nx/wm-store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  ++data;
  --size;
  if (selector % 2 == 0) {
    // The stored text: Latin characters as they come, the record readers check the length.
    std::u16string text(data, data + size);
    WMITEM item{};
    NOXWM request{};
    if (nx::wm::decode_item(text, item, nullptr)) (void)MISC_ParseWMStr64(item, WM_KIND_TEXT);
    (void)nx::wm::decode_request(text, request, nullptr);
    return 0;
  }
  // A watermark bitmap block on a small page at every position.
  std::vector<BYTE> bmp(data, data + size);
  for (DWORD position = 0; position < 9; ++position) {
    PageJob job;
    job.fmWidth = 70;
    job.fmHeight = 33;
    job.fmWidthBytes = 9;
    job.fmSize = 9 * 33;
    job.fmBits = static_cast<BYTE*>(MemAlloc(job.fmSize));
    if (!job.fmBits) return 0;
    job.pWMImage = bmp.data();
    job.WMImageSize = bmp.size();
    job.WMMode = PAGEJOB_WM_IMAGE;
    job.WMLayout = position;
    WM_ApplyImageWaterMark(&job);
    MemFree(job.fmBits);
  }
  return 0;
}
