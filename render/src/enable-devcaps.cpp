// What the engine learns about the device: capabilities, halftone pattern, graphics caps and
// palette.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/enable.h"
#include "nx/gdi-services.h"
#include "nx/halftone.h"
#include "nx/misc-printerdata.h"
#include "nx/paper-tables.h"
#include "nx/strings.h"

namespace {

// Returned where the engine reads a count of colours or palette registers, so 24-bit output
// reports no fixed limit.
constexpr ULONG kUnlimited = 0xFFFFFFFFu;  // -1 as the engine reads it
// Gamma in units of 1/10000, so this is 2.0; it is used for 1-bit surfaces and kGammaOther (1.0)
// for every other surface.
constexpr LDECI4 kGamma1Bit = 20000;
constexpr LDECI4 kGammaOther = 10000;
constexpr FLONG kCapsFull =
    0x70008430;  // rasteriser, screen precision, brush text, opaque brush, dithers, halftone
constexpr FLONG kCapsNoBrushBits = 0x60000430;  // the same without the two brush bits

// sRGB primaries and D65 white (x, y, Y in 1/10000), the device's nominal colour description.
constexpr COLORINFO kColorInfo = {
    {6400, 3300, 0},
    {3000, 6000, 0},
    {1500, 600, 0},
    {1750, 2250, 0},
    {3250, 1500, 0},
    {4300, 5050, 0},
    {3127, 3290, 10000},
    20000,
    20000,
    20000,
    0,
    0,
    0,
    0,
    0,
    0,
};

struct Dpi {
  LONG x;
  LONG y;
};

// Looks the resolution up in the shared table and falls back to 600 x 600 when the entry has a
// zero or negative dpi on either axis.
Dpi dpi_of(DWORD resolutionID) {
  const int idx = LocateResTblInx(static_cast<int>(resolutionID));
  const RESOLUTIONINFO& r = nx::kResolutions[static_cast<std::size_t>(idx)];
  if (r.xdpi > 0 && r.ydpi > 0) return {r.xdpi, r.ydpi};
  return {600, 600};
}

// Ceiling of sqrt(x*x + y*y), summed in 64 bits. The double sqrt may be off by one, so the two
// loops step r to the exact ceiling. For 600, 600 the sum is 720000 and sqrt gives 848; since
// 848*848 = 719104 is below the sum, r becomes 849.
ULONG ceil_hypot(ULONG x, ULONG y) {
  const unsigned long long sum =
      static_cast<unsigned long long>(x) * x + static_cast<unsigned long long>(y) * y;
  auto r = static_cast<unsigned long long>(std::sqrt(static_cast<double>(sum)));
  while (r > 0 && (r - 1) * (r - 1) >= sum) --r;
  while (r * r < sum) ++r;
  return static_cast<ULONG>(r);
}

// Any surface format other than 1, 4, 8 or 16 bpp is reported to the halftoning as 24 bpp.
ULONG ht_output_format(DWORD epType) {
  switch (surface_format(epType)) {
    case BMF_1BPP:
      return HT_FORMAT_1BPP;
    case BMF_4BPP:
      return HT_FORMAT_4BPP;
    case BMF_8BPP:
      return HT_FORMAT_8BPP;
    case BMF_16BPP:
      return HT_FORMAT_16BPP;
    default:
      return HT_FORMAT_24BPP;
  }
}

// Developer record of the thresholds and the curve handed to the engine.
void save_gamma_log(const PDEV* lpDevice, const BYTE gamma[256], const BYTE* pattern, DWORD count) {
  // Appends to the log on each call, so the records of several jobs build up; if the file cannot
  // be opened nothing is written.
  std::string path = nx::to_utf8(lpDevice->BasePath) + "DrvGamma.log";
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return;
  std::fprintf(f, "gamma table (density %u):\r\n", static_cast<unsigned>(lpDevice->density));
  for (int i = 0; i < 256; ++i) std::fprintf(f, "%u%s", gamma[i], (i % 16 == 15) ? "\r\n" : ", ");
  std::fprintf(f, "halftone %u x %u:\r\n", static_cast<unsigned>(lpDevice->ClusterWidth),
               static_cast<unsigned>(lpDevice->ClusterHeight));
  for (DWORD i = 0; i < count; ++i)
    std::fprintf(f, "%u%s", pattern[i],
                 (i % lpDevice->ClusterWidth == lpDevice->ClusterWidth - 1) ? "\r\n" : ", ");
  std::fclose(f);
  Dbg_Log("Enable_FillDevCaps", "gamma table save to %s", path.c_str());
}

// The threshold table mapped through the density curve, as the engine's halftoning needs it.
BYTE* make_engine_pattern(PDEV* lpDevice) {
  // A null result makes Enable_FillDevCaps fall back to the engine's default pattern.
  if (lpDevice->Halftone_tbl == nullptr || lpDevice->ClusterWidth == 0 || lpDevice->ClusterHeight == 0)
    return nullptr;
  const DWORD count = lpDevice->ClusterWidth * lpDevice->ClusterHeight;
  auto* pattern = static_cast<BYTE*>(MemAlloc(count));
  if (pattern == nullptr) return nullptr;
  BYTE gamma[256];
  // Toner saving replaces the user's density with curve 2.
  MISC_CreateGammaTable(gamma, lpDevice->TonerSaving ? 2 : static_cast<int>(lpDevice->density));
  const bool one_bit = is_1bit_surface(lpDevice->epType);
  // Developer override: with ApplyHalftone set to 0, every threshold becomes 128 and the density
  // curve is ignored.
  const bool flat = Dbg_IsOn() && MISC_GetPrinterDataDWORD(lpDevice->hPrinter, u"ApplyHalftone", 1) == 0;
  for (DWORD i = 0; i < count; ++i) {
    if (flat) {
      pattern[i] = 128;
      continue;
    }
    int m = gamma[lpDevice->Halftone_tbl[i]];
    // On 1-bit surfaces the mapped value is kept and only 0 is raised to 1. Other surfaces clamp
    // it to 1..254 and invert it, giving 2..255: a mapped 0 becomes 255, and 200 becomes 56.
    if (one_bit) {
      if (m == 0) m = 1;
    } else {
      m = 256 - std::clamp(m, 1, 254);
    }
    pattern[i] = static_cast<BYTE>(m);
  }
  if (Dbg_IsOn()) save_gamma_log(lpDevice, gamma, pattern, count);
  return pattern;
}

}  // namespace

// Builds a zeroed local GDIINFO, fills it and copies it out at the end. The side effects on
// lpDevice (resolution, halftone pattern) happen even when pdevcaps is null.
void Enable_FillDevCaps(PDEV* lpDevice, ULONG cjCaps, GDIINFO* pdevcaps) {
  DbgScope scope("Enable_FillDevCaps");
  GDIINFO gi{};
  const bool one_bit = is_1bit_surface(lpDevice->epType);
  const PAPERFORMAT& p = lpDevice->curPaper;
  const Dpi dpi = dpi_of(lpDevice->resolutionID);

  gi.ulVersion = 0x500;
  gi.ulTechnology = DT_RASPRINTER;
  // 1-bit surfaces report the output page size; other surfaces report the physical page size.
  gi.ulHorzRes = static_cast<ULONG>(one_bit ? p.outXPhys : p.XPhys);
  gi.ulVertRes = static_cast<ULONG>(one_bit ? p.outYPhys : p.YPhys);
  // Millimetres, rounded down: 4960 pixels at 600 dpi gives 4960 * 25.4 / 600 = 209.97, so 209.
  gi.ulHorzSize = static_cast<ULONG>(std::floor(gi.ulHorzRes * 25.4 / dpi.x));
  gi.ulVertSize = static_cast<ULONG>(std::floor(gi.ulVertRes * 25.4 / dpi.y));
  lpDevice->ulHorzRes = gi.ulHorzRes;
  lpDevice->ulVertRes = gi.ulVertRes;
  gi.cBitsPixel = 24;
  gi.cPlanes = 1;
  gi.ulNumColors = kUnlimited;
  // On 1-bit surfaces the logical dpi is scaled by imgScale in thousandths; 600 dpi with imgScale
  // 500 gives 300.
  gi.ulLogPixelsX =
      one_bit ? static_cast<ULONG>(dpi.x) * lpDevice->imgScale / 1000 : static_cast<ULONG>(dpi.x);
  gi.ulLogPixelsY =
      one_bit ? static_cast<ULONG>(dpi.y) * lpDevice->imgScale / 1000 : static_cast<ULONG>(dpi.y);
  gi.ulDACRed = gi.ulDACGreen = gi.ulDACBlue = 8;
  gi.ulAspectX = static_cast<ULONG>(dpi.x);
  gi.ulAspectY = static_cast<ULONG>(dpi.y);
  gi.ulAspectXY = ceil_hypot(gi.ulAspectX, gi.ulAspectY);
  gi.xStyleStep = 1;
  gi.yStyleStep = 1;
  // With 600 dpi this is 24.
  gi.denStyleStep = static_cast<LONG>(gi.ulAspectX / 25);
  gi.ptlPhysOffset = {p.XPrintingOffset, p.YPrintingOffset};
  gi.szlPhysSize = {p.XPaperSize, p.YPaperSize};
  gi.ulNumPalReg = kUnlimited;
  gi.ciDevice = kColorInfo;
  const LDECI4 gamma = one_bit ? kGamma1Bit : kGammaOther;
  gi.ciDevice.RedGamma = gi.ciDevice.GreenGamma = gi.ciDevice.BlueGamma = gamma;
  // Follows the logical X dpi, so it also carries the 1-bit image scale.
  gi.ulDevicePelsDPI = gi.ulLogPixelsX;

  // The previous pattern is released before a new one is built, so repeated calls keep only one.
  MemFree(lpDevice->pHTPattern);
  lpDevice->pHTPattern = make_engine_pattern(lpDevice);
  if (lpDevice->pHTPattern != nullptr) {
    gi.ulHTPatternSize = HT_PATSIZE_USER;
    gi.cxHTPat = lpDevice->ClusterWidth;
    gi.cyHTPat = lpDevice->ClusterHeight;
    // All three engine pattern pointers share the one buffer owned by lpDevice->pHTPattern.
    gi.pHTPatA = gi.pHTPatB = gi.pHTPatC = lpDevice->pHTPattern;
  } else {
    // Without a table (memory short) the engine uses its own screen rather than none.
    gi.ulHTPatternSize = HT_PATSIZE_DEFAULT;
  }
  gi.ulHTOutputFormat = ht_output_format(lpDevice->epType);
  gi.flHTFlags = surface_format(lpDevice->epType) == BMF_8BPP ? 1536 : 512;

  // Copies at most cjCaps bytes, so a caller with a shorter structure gets only its leading part.
  if (pdevcaps != nullptr) std::memcpy(pdevcaps, &gi, std::min<std::size_t>(cjCaps, sizeof gi));
}

BOOL Enable_FillDevInfo(PDEV* lpDevice, ULONG cjDevInfo, DEVINFO* pdi) {
  DbgScope scope("Enable_FillDevInfo");
  DEVINFO di{};
  // Twin colour or text-as-black drops the two brush capability bits.
  di.flGraphicsCaps = (lpDevice->TwinColorEnable || lpDevice->TextAsBlack) ? kCapsNoBrushBits : kCapsFull;
  di.flGraphicsCaps |= GCAPS_DONTJOURNAL;
  di.iDitherFormat = surface_format(lpDevice->epType);
  // The dither cell and the brush origin period both equal the halftone cluster, so patterned
  // fills repeat on the same grid as the threshold table.
  di.cxDither = static_cast<USHORT>(lpDevice->ClusterWidth);
  di.cyDither = static_cast<USHORT>(lpDevice->ClusterHeight);
  lpDevice->BrushOrgModX = lpDevice->ClusterWidth;
  lpDevice->BrushOrgModY = lpDevice->ClusterHeight;

  // Any palette from an earlier call is deleted first, so the context holds only one palette.
  if (lpDevice->hpal != nullptr) {
    EngDeletePalette(lpDevice->hpal);
    lpDevice->hpal = nullptr;
  }
  if (is_1bit_surface(lpDevice->epType)) {
    // Index 0 black, index 1 white: bands are filled with 0xFF, which is white.
    ULONG colors[2] = {0x00000000, 0x00FFFFFF};
    lpDevice->hpal = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
  } else {
    // Non-1-bit surfaces use a BGR palette with no explicit entries.
    lpDevice->hpal = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  }
  // On failure hpal stays null and pdi is left untouched.
  if (lpDevice->hpal == nullptr) return FALSE;
  di.hpalDefault = lpDevice->hpal;
  if (pdi != nullptr) std::memcpy(pdi, &di, std::min<std::size_t>(cjDevInfo, sizeof di));
  return TRUE;
}
