// The page observer of the spine tests: the driver (render_core linked into this program, or the
// loaded renderdrv.so, which finds it because the program exports it) reports every page job it
// hands to the page processing.
#include "spine_test_util.h"

#include <algorithm>

extern "C" void nx_render_page_observer(const PageJob* lpJob) {
  spinetest::Observed& o = spinetest::Observed::get();
  spinetest::SeenPage p;
  p.epPageIndex = lpJob->epPageIndex;
  p.dmPaperSize = lpJob->dmPaperSize;
  p.CurrentOri = lpJob->CurrentOri;
  p.fmWidth = lpJob->fmWidth;
  p.fmHeight = lpJob->fmHeight;
  p.fmWidthBytes = lpJob->fmWidthBytes;
  p.XPhys = lpJob->XPhys;
  p.YPhys = lpJob->YPhys;
  p.outXPhys = lpJob->outXPhys;
  p.outYPhys = lpJob->outYPhys;
  p.epType = lpJob->epType;
  p.imgScale = lpJob->imgScale;
  p.DuplexMode = lpJob->DuplexMode;
  p.NUP = lpJob->NUP;
  p.resolutionID = lpJob->resolutionID;
  p.JobId = lpJob->JobId;
  p.compressMode = lpJob->compressMode;
  p.TwinIndex = lpJob->TwinIndex;
  p.feeding = lpJob->feeding;
  p.NUPWidth = lpJob->NUPWidth;
  p.NUPHeight = lpJob->NUPHeight;
  const BYTE* b = lpJob->fmBits;
  p.blank = b != nullptr && std::all_of(b, b + lpJob->fmSize, [](BYTE v) { return v == 0xFF; });
  std::lock_guard lock(o.mutex);
  if (o.keep_bits && b != nullptr) p.bits.assign(b, b + lpJob->fmSize);
  o.pages.push_back(std::move(p));
}
