// Making the job's watermark image at the start of the document.
#include "nx/wm-file.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "nx/alloc.h"
#include "nx/bmp-file.h"
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/misc-file.h"
#include "nx/misc-native.h"
#include "nx/misc-profile-struct.h"
#include "nx/misc-shell.h"
#include "nx/overlay-wm.h"
#include "nx/profile.h"
#include "nx/strings.h"

namespace {

// The wait handed as the first argument to MISC_ShellExecute when the status monitor is started to
// draw a text watermark; 30000 ms is 30 seconds.
constexpr DWORD kStatusMonitorWaitMs = 30000;

// Reads the whole BMP the status monitor or the overlay pipeline made. Taken only when it starts
// with "BM", its size field is the file's size and its headers describe pixel rows that fit: a
// file cut short by a failed writer is not used.
bool load_watermark_bmp(LPCWSTR fileName, std::vector<BYTE>& out) {
  std::ifstream f(nx::misc::native_path(nx::u16view(fileName)), std::ios::binary);
  if (!f) {
    Dbg_LogError("WM_CreateWMFile", "%s open fail!", nx::to_utf8(fileName).c_str());
    return false;
  }
  // The whole file is read into memory, and the checks below run on that copy. An empty or short
  // file fails the first size test.
  std::vector<BYTE> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  nx::BmpLayout layout;
  // A file must pass all of these checks to be used: it has the minimum header size, starts with
  // "BM", passes the layout check, has a size field equal to the bytes actually read, and is 1 bit
  // per pixel. A writer that stopped early leaves a bfSize larger than the data, so its file is
  // refused here.
  if (data.size() < nx::kBmpHeadersSize || data[0] != 'B' || data[1] != 'M' ||
      nx::bmp_check_layout(data.data(), data.size(), data.size(), layout, "WM_CreateWMFile") != 1 ||
      layout.file.bfSize != data.size() || layout.bits != 1) {
    Dbg_LogError("WM_CreateWMFile", "%s is not a whole 1-bit BMP", nx::to_utf8(fileName).c_str());
    return false;
  }
  // Rows top line first, as the pages are.
  if (layout.info.biHeight > 0) {
    BYTE* rows = data.data() + layout.dataOffset;
    std::vector<BYTE> tmp(layout.stride);
    // The rows are swapped in pairs from both ends until the two ends meet. For a height of 5,
    // rows 0 and 4 swap, then 1 and 3, and row 2 stays. The header keeps its positive height, and
    // watermark_of takes the height's absolute value and reads rows top line first, so the flip is
    // done only here.
    for (int top = 0, bottom = layout.height - 1; top < bottom; ++top, --bottom) {
      BYTE* a = rows + static_cast<std::size_t>(top) * layout.stride;
      BYTE* b = rows + static_cast<std::size_t>(bottom) * layout.stride;
      std::memcpy(tmp.data(), a, layout.stride);
      std::memcpy(a, b, layout.stride);
      std::memcpy(b, tmp.data(), layout.stride);
    }
    Dbg_Log("WM_CreateWMFile", "UP DOWN SWAP");
  }
  // The flipped bytes move to the caller, which copies them into its own block.
  out = std::move(data);
  return true;
}

}  // namespace

// Packs the device's watermark item and the page geometry into one NOXWM record. It writes the
// record, together with the item's text, into the "Job Information" section of the device's
// watermark ini, where the status monitor's "CreateTextBMP" reads them. The text is written first;
// if either write fails, the function returns FALSE.
BOOL WM_CreateTextBMP_SaveIni_New(PDEV* lpDevice, LPCWSTR wmFileName, int nWidth, int nHeight, int nDstScale,
                                  int nMaxPageDensity, double scale) {
  constexpr const char* kFn = "WM_CreateTextBMP_SaveIni_New";
  DbgScope scope(kFn);
  NOXWM request{};
  request.item = lpDevice->WM;
  request.nWidth = nWidth;
  request.nHeight = nHeight;
  request.nDstScale = nDstScale;
  request.nPageDensity = static_cast<INT>(lpDevice->density);
  request.nMaxPageDensity = nMaxPageDensity;
  // The scale is stored as a truncated percentage, so 0.5 (four pages per sheet) becomes 50.
  request.nScale = static_cast<INT>(scale * 100);
  (void)nx::copy_to_field(request.wmFileName, nx::u16view(wmFileName));
  request.HalftoneType = static_cast<INT>(lpDevice->HalftoneType);
  request.DriverType = static_cast<INT>(lpDevice->DriverClass);
  Dbg_Log(kFn, "nWidth %d", nWidth);
  Dbg_Log(kFn, "nHeight %d", nHeight);
  Dbg_Log(kFn, "nDstScale %d", nDstScale);
  Dbg_Log(kFn, "nPageDensity %d", request.nPageDensity);
  Dbg_Log(kFn, "nWidth %d", nMaxPageDensity);
  Dbg_Log(kFn, "nMaxPageDensity %d", request.nScale);
  Dbg_Log(kFn, "HalftoneType %d", request.HalftoneType);
  Dbg_Log(kFn, "wmFileName %s", nx::to_utf8(wmFileName).c_str());
  Dbg_Log(kFn, "DriverType %d", request.DriverType);
  Dbg_Log(kFn, "NoxWM size %d", static_cast<int>(sizeof request));
  (void)nx::wm::ensure_unicode_ini(lpDevice->wmINIFile);
  const BOOL text_ok =
      WritePrivateProfileString(u"Job Information", u"Text", lpDevice->WM.szString, lpDevice->wmINIFile);
  if (!text_ok || !MISC_WritePrivateProfileStruct(u"Job Information", u"Param", &request, sizeof request,
                                                  lpDevice->wmINIFile)) {
    Dbg_LogError(kFn, "write watermark parameter to ini fail!");
    return FALSE;
  }
  return TRUE;
}

// Any earlier image is freed and cleared before anything else. A failure in any step therefore
// leaves pWMImage null, and the return value reports whether an image is now held.
BOOL WM_CreateWMFile(LPCWSTR fileName, LONG width, LONG height, PDEV* lpDevice, BOOL textWatermark) {
  constexpr const char* kFn = "WM_CreateWMFile";
  DbgScope scope(kFn);
  if (!lpDevice || !fileName) return FALSE;
  MemFree(lpDevice->pWMImage);
  lpDevice->pWMImage = nullptr;
  lpDevice->WMImageSize = 0;
  Dbg_Log(kFn, "free WM memory");
  Dbg_Log(kFn, "%s, %d x %d", nx::to_utf8(fileName).c_str(), static_cast<int>(width),
          static_cast<int>(height));
  Dbg_Log(kFn, "lpDevice->WM.szName = %s", nx::to_utf8(lpDevice->WM.szName).c_str());
  Dbg_Log(kFn, "lpDevice->WM.szString = %s", nx::to_utf8(lpDevice->WM.szString).c_str());
  Dbg_Log(kFn, "lpDevice->density = %d", static_cast<int>(lpDevice->density));
  Dbg_Log(kFn, "lpDevice->WM.wResize = %d", static_cast<int>(lpDevice->WM.wResize));
  Dbg_Log(kFn, "TblW * TblH = %d", static_cast<int>(lpDevice->ClusterWidth * lpDevice->ClusterHeight));
  // The scale factor is 1 under Print1200As600, otherwise resolutionID / 600 with a floor of 1.
  // For example, 1200 gives 2, 600 gives 1, and 300 gives 0, which is raised to 1.
  const int d = lpDevice->Print1200As600
                    ? 1
                    : static_cast<int>(lpDevice->resolutionID / 600 ? lpDevice->resolutionID / 600 : 1);

  BOOL made = FALSE;
  if (textWatermark) {
    // The text is shrunk by the square root of the pages per sheet. With NUP 4 this is 2, so 0.5
    // is passed below; an NUP of 0 counts as 1.
    const double nScale = std::sqrt(static_cast<double>(lpDevice->NUP ? lpDevice->NUP : 1));
    Dbg_Log(kFn, "nScale = %f", nScale);
    Dbg_Log(kFn, "WM PARAM INI using %s", nx::to_utf8(lpDevice->wmINIFile).c_str());
    const int nDstScale = lpDevice->DriverClass == nx::kDriverClassFAX ? 1 : d;
    // Without an ini path there is no way to hand the request over, so made stays FALSE and no
    // image is loaded.
    if (lpDevice->wmINIFile[0] == 0) {
      Dbg_LogError(kFn, "no watermark ini file: the text watermark is left out");
    } else if (WM_CreateTextBMP_SaveIni_New(lpDevice, fileName, width, height, nDstScale, 7, 1.0 / nScale) &&
               lpDevice->wmAppName[0] != 0) {
      const std::u16string params =
          u"CreateTextBMP \"" + std::u16string(nx::u16view(lpDevice->wmINIFile)) + u"\"";
      made =
          MISC_ShellExecute(kStatusMonitorWaitMs, lpDevice->wmAppName, params.c_str(), lpDevice->DriverClass);
      if (made) Dbg_Log(kFn, "MISC_ShellExecute Done");
    }
  } else {
    Dbg_Log(kFn, "ISOVERLAY_JOB");
    const WMITEM& wm = lpDevice->WM;
    const int flags = lpDevice->TonerSaving ? 14 : 10;
    // The overlay path counts as success only when MISC_CreateOverlayWM returns exactly 1. A
    // wResize of 1 also sets the argument after it.
    made = MISC_CreateOverlayWM(wm.szString, fileName, width, height, d, 100,
                                static_cast<int>(lpDevice->density), lpDevice->Halftone_tbl,
                                static_cast<int>(lpDevice->ClusterWidth),
                                static_cast<int>(lpDevice->ClusterHeight), wm.wDensity, wm.wResize,
                                wm.wResize == 1 ? 1 : 0, flags) == 1;
  }

  if (made) {
    Dbg_Log(kFn, "LOAD %s", nx::to_utf8(fileName).c_str());
    std::vector<BYTE> bmp;
    if (load_watermark_bmp(fileName, bmp)) {
      // The BMP is copied into a MemAlloc block because pWMImage is released with MemFree. If the
      // allocation fails, nothing is stored and the function returns FALSE.
      if (auto* block = static_cast<BYTE*>(MemAlloc(bmp.size()))) {
        std::memcpy(block, bmp.data(), bmp.size());
        lpDevice->pWMImage = block;
        lpDevice->WMImageSize = bmp.size();
      }
    }
  }
  // The intermediate BMP is kept while debug logging is on. A failed removal is reported only if
  // the file still exists afterwards.
  if (!Dbg_IsOn() && !MISC_Remove(fileName)) {
    std::error_code ec;
    if (std::filesystem::exists(nx::misc::native_path(nx::u16view(fileName)), ec))
      Dbg_LogError(kFn, "delete BMP create ini file fail!");
  }
  return lpDevice->pWMImage != nullptr;
}
