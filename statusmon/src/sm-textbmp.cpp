// "CreateTextBMP": the page-sized 1-bit watermark bitmap the render driver asks for. The request
// comes from the watermark ini file named on the command line; every field of it is checked before
// anything is drawn, since the file is outside input.
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nx/alloc.h"
#include "nx/bmp-file.h"
#include "nx/dbglog.h"
#include "nx/halftone.h"
#include "nx/imaging-context.h"
#include "nx/misc-profile-struct.h"
#include "nx/profile.h"
#include "nx/sm-faxcover.h"
#include "nx/statusmon.h"
#include "nx/strings.h"
#include "nx/wm-text.h"

namespace {

// Returned by SM_CreateTextBMPUsingIni_New when a field of the request is out of range or the page
// size is refused. It differs from every code iBitmap_BMPCreateTextWM returns itself (-1 and -6 to
// -10), so a caller can tell a refused request from a failed drawing.
constexpr int kResultBadRequest = -11;
// The DriverType bit that sends the drawing to WmForFax instead of the scaled watermark text.
constexpr int kDriverClassFaxBit = 0x200;

}  // namespace

// Threshold of the density screen by wDensity / 20.
int SM_WatermarkThreshold(int wDensity) {
  // Six steps for wDensity / 20 from 0 to 5; the first two share a value, so every density below
  // 40 gives 30.
  static constexpr std::array<int, 6> kThreshold{30, 30, 54, 84, 114, 150};
  const int index = wDensity / 20;
  // The index is clamped to the ends. wDensity 50 gives index 2 and 54, 100 gives 5 and 150, and a
  // negative or very large density still reads inside the array. request_fault limits drawn
  // requests to 20..100, so they use indices 1 to 5.
  return kThreshold[static_cast<std::size_t>(index < 0 ? 0 : index > 5 ? 5 : index)];
}

namespace {

// The first field of the request outside its range, with the message that names it; empty when
// the request may be drawn.
std::string request_fault(const NOXWM& r) {
  const WMITEM& i = r.item;
  // The checks run in a fixed order and only the first failing one is reported; the text buffer is
  // copied into the returned string.
  char text[64];
  if (i.wDensity < 20 || i.wDensity > 100) return "wDensity error";
  // wResize is the multiplier of the font height in iBitmap_BMPCreateTextWM, so this bounds that
  // height at 288 times nFontSizeScale.
  if (i.wResize < 1 || i.wResize > 288) {
    std::snprintf(text, sizeof text, "wFontSize error, %d", static_cast<int>(i.wResize));
    return text;
  }
  if (i.wPosition > 3) return "wStyle error";
  if (i.wAngleDegree > 360) return "wAngleDegree error";
  // nDstScale is a factor of the font height, 69 or 138 per unit of text scale.
  if (r.nDstScale != 1 && r.nDstScale != 2) return "nDstScale error";
  if (r.nPageDensity < 1 || r.nPageDensity > 7) return "nPageDensity error";
  if (r.nMaxPageDensity < 1 || r.nMaxPageDensity > 7) return "nMaxPageDensity error";
  // nScale is a percentage: 5..200 becomes fTextScale 0.05 to 2.0 in SM_CreateTextBMPUsingIni_New.
  if (r.nScale < 5 || r.nScale > 200) {
    std::snprintf(text, sizeof text, "fTextScale = %d/100", r.nScale);
    return text;
  }
  if (i.wPlacement > 1) return "wPlacement error";
  return {};
}

// Lets a unique_ptr own the memory DC, so each return after CreateCompatibleDC deletes it, the
// early error returns included.
struct DcDeleter {
  void operator()(void* dc) const { DeleteDC(static_cast<HDC>(dc)); }
};

}  // namespace

// Screens a 1-bit bitmap in place and returns 1. The 0 bits (the drawn text) stay 0 only where the
// pattern bit is set, so the text becomes a dot screen whose density rises with threshold.
int SM_ScreenWatermarkRows(BYTE* rows, int rowBytes, int lines, const BYTE* table, int tableW, int tableH,
                           int threshold) {
  // Pattern: row r, byte k, bit j (least significant first) set where the threshold reaches the
  // table entry, so the first of eight entries is the rightmost pixel of the byte.
  const int patternBytes = tableW / 8;
  // One byte row per table row. patternBytes rounds down, so a tableW that is not a multiple of 8
  // drops its last tableW % 8 columns.
  std::vector<BYTE> pattern(static_cast<std::size_t>(patternBytes) * static_cast<std::size_t>(tableH));
  for (int r = 0; r < tableH; ++r)
    for (int k = 0; k < patternBytes; ++k) {
      BYTE b = 0;
      for (int j = 0; j < 8; ++j)
        if (threshold >= table[r * tableW + 8 * k + j]) b = static_cast<BYTE>(b | (1u << j));
      pattern[static_cast<std::size_t>(r * patternBytes + k)] = b;
    }
  for (int y = 0; y < lines; ++y) {
    BYTE* row = rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes);
    const BYTE* p = &pattern[static_cast<std::size_t>((y % tableH) * patternBytes)];
    for (int x = 0; x < rowBytes; ++x)
      if (row[x] != 0xFF) row[x] = static_cast<BYTE>(~(static_cast<BYTE>(~row[x]) & p[x % patternBytes]));
  }
  return 1;
}

// Draws onto a monochrome nWidth × nHeight bitmap, reads its bits back, screens them and writes
// them through iBitmap_CreateBMP. It returns that call's result, or one of these codes: -7 for bad
// arguments, -9 with no DC, -10 with no bitmap, -6 when clearing fails, -1 with no memory or
// context, -8 when reading bits fails.
int iBitmap_BMPCreateTextWM(HINSTANCE, LPCWSTR outputFile, const WMITEM* item, int nWidth, int nHeight,
                            int nDstScale, int nPageDensity, int nMaxPageDensity, float fTextScale,
                            const BYTE* table, int tableW, int tableH, int DriverType) {
  constexpr const char* kFn = "iBitmap_BMPCreateTextWM";
  DbgScope scope(kFn);
  int rc = 1;
  if (!item || !outputFile || outputFile[0] == 0) {
    Dbg_LogError(kFn, "file name error!");
    return -7;
  }
  if (!table) {
    Dbg_LogError(kFn, "halftone table null!");
    return -7;
  }
  // 16..128 both ways keeps the pattern at least two bytes wide.
  if (tableW < 16 || tableW > 128 || tableH < 16 || tableH > 128) {
    Dbg_LogError(kFn, "halftone table size can't accept %d x %d!", tableW, tableH);
    return -7;
  }
  if (nPageDensity <= 0) {
    Dbg_LogError(kFn, "density value error nPageDensity = %d!", nPageDensity);
    return -7;
  }
  if (nMaxPageDensity <= 0 || nMaxPageDensity < nPageDensity) {
    Dbg_LogError(kFn, "density value error nMaxPageDensity = %d!", nMaxPageDensity);
    return -7;
  }
  if (nWidth < 1 || nHeight < 1) {
    Dbg_LogError(kFn, "nWidth = %d, nHeight = %d error!", nWidth, nHeight);
    return -7;
  }
  std::unique_ptr<void, DcDeleter> dc(CreateCompatibleDC(nullptr));
  if (!dc) {
    Dbg_LogError(kFn, "create DC fail!");
    return -9;
  }
  // The text rectangle grows with fTextScale above 1 while the bitmap stays nWidth × nHeight. For
  // example, 4800 × 6600 at 1.5 gives a 7200 × 9900 rectangle; scales at or below 1 keep the page
  // size.
  RECT draw{0, 0, nWidth, nHeight};
  if (fTextScale > 1.0f)
    draw = RECT{0, 0, static_cast<LONG>(static_cast<float>(nWidth) * fTextScale),
                static_cast<LONG>(static_cast<float>(nHeight) * fTextScale)};
  // One plane of one bit with no initial bits; from here each path reaches the DeleteObject at the
  // end.
  HBITMAP bitmap = CreateBitmap(nWidth, nHeight, 1, 1, nullptr);
  if (!bitmap) {
    Dbg_LogError(kFn, "CreateBitmap fail!");
    return -10;
  }
  HGDIOBJ old = SelectObject(static_cast<HDC>(dc.get()), bitmap);
  const int rowBytes = static_cast<int>(nx::bmp_stride(1, nWidth));
  std::vector<BYTE> bits;
  // do/while(false) lets each failure break to the shared cleanup that deselects and deletes the
  // bitmap.
  do {
    // WHITENESS sets every bit to 1 before anything is drawn, so only drawn text is 0.
    if (!BitBlt(static_cast<HDC>(dc.get()), 0, 0, nWidth, nHeight, nullptr, 0, 0, WHITENESS)) {
      Dbg_LogError(kFn, "BitBlt fail!");
      rc = -6;
      break;
    }
    if (DriverType & kDriverClassFaxBit) {
      Dbg_Log(kFn, "nWidth =%d, nHeight=%d", nWidth, nHeight);
      WmForFax(nullptr, static_cast<HDC>(dc.get()), RECT{0, 0, nWidth, nHeight});
    } else {
      // fTextScale 1.0 and nDstScale 2 give 138, so wResize 12 makes a height of 1656. A scale
      // that truncates to 0 falls back to wResize × 10.
      const int nFontSizeScale = static_cast<int>(fTextScale * 69.0f * static_cast<float>(nDstScale));
      Dbg_Log(kFn, "lpWmark->wFontSize = %d", static_cast<int>(item->wResize));
      Dbg_Log(kFn, "nFontSizeScale = %d", nFontSizeScale);
      int iFontHeight = nFontSizeScale >= 1 ? item->wResize * nFontSizeScale : item->wResize * 10;
      // The height is a 16-bit quantity; only scales above 100 % reach beyond it.
      if (iFontHeight > 0xFFFF) iFontHeight = 0xFFFF;
      nx::wm::draw_watermark_text(static_cast<HDC>(dc.get()), draw, *item, iFontHeight);
    }

    Dbg_Log(kFn, "GetDIBits start");
    try {
      // One row of rowBytes per line, zero-filled; bad_alloc is caught so a page too large for
      // memory returns -1 instead of ending the program.
      bits.assign(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(nHeight), 0);
    } catch (const std::bad_alloc&) {
      Dbg_LogError(kFn, "alloc memory fail!");
      rc = -1;
      break;
    }
    // A header with room for the two-entry colour table that GetDIBits writes for a 1-bit bitmap.
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD colours[2];
    } info{};
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    info.h.biWidth = nWidth;
    // A positive height asks for bottom-up rows: the first row in the buffer is the bottom line.
    info.h.biHeight = nHeight;
    info.h.biPlanes = 1;
    info.h.biBitCount = 1;
    info.h.biCompression = BI_RGB;
    // GetDIBits needs the bitmap not to be selected into a device context, so it is deselected
    // first. old is cleared so the cleanup does not select it again.
    SelectObject(static_cast<HDC>(dc.get()), old);
    old = nullptr;
    // Success means all nHeight lines were copied.
    if (GetDIBits(static_cast<HDC>(dc.get()), bitmap, 0, static_cast<UINT>(nHeight), bits.data(),
                  reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != nHeight) {
      Dbg_LogError(kFn, "GetDIBits fail!");
      rc = -8;
      break;
    }
    const int threshold = SM_WatermarkThreshold(item->wDensity);
    Dbg_Log(kFn, "density = %d", threshold);
    Dbg_Log(kFn, "nTableW %d", tableW);
    Dbg_Log(kFn, "nTableH %d", tableH);
    SM_ScreenWatermarkRows(bits.data(), rowBytes, nHeight, table, tableW, tableH, threshold);
    const std::string file = nx::to_utf8(outputFile);
    nx::ImagingContext* context = nx::new_imaging_context();
    // With no context nothing is written and the result is -1.
    rc = context ? iBitmap_CreateBMP(context, file.c_str(), 1, 600, nWidth, nHeight, bits.data()) : -1;
    nx::delete_imaging_context(context);
  } while (false);
  if (old) SelectObject(static_cast<HDC>(dc.get()), old);
  DeleteObject(bitmap);
  Dbg_Log(kFn, "free hBMP");
  Dbg_Log(kFn, "free hMemDC");
  Dbg_Log(kFn, "rc = %d", rc);
  return rc;
}

// Reads the Param value of the ini file, decodes it and logs it, then refuses out-of-range
// requests with kResultBadRequest. It then fetches the halftone table and draws. It returns 0 when
// the request cannot be read or the table fetched; otherwise it returns the drawing's code, 1
// meaning the file was written.
int SM_CreateTextBMPUsingIni_New(LPCWSTR paramFile) {
  constexpr const char* kFn = "SM_CreateTextBMPUsingIni_New";
  DbgScope scope(kFn);
  auto request = std::make_unique<NOXWM>();
  // Sized by MISC_B64Length for the encoded NOXWM, plus two characters.
  std::array<WCHAR, MISC_B64Length(sizeof(NOXWM)) + 2> text{};
  const DWORD n = GetPrivateProfileString(u"Job Information", u"Param", u"", text.data(),
                                          static_cast<DWORD>(text.size()), paramFile);
  std::string why;
  // n is the count of characters read, so only they are decoded; why receives decode_request's
  // reason for stderr.
  if (!nx::wm::decode_request(std::u16string_view(text.data(), n), *request, &why)) {
    Dbg_LogError(kFn, "read watermark setting fail!");
    std::fprintf(stderr, "statusmon: cannot read the watermark request in %s: %s\n",
                 nx::to_utf8(paramFile).c_str(), why.c_str());
    return 0;
  }
  const NOXWM& r = *request;
  Dbg_Log(kFn, "nWidth %d", r.nWidth);
  Dbg_Log(kFn, "nHeight %d", r.nHeight);
  Dbg_Log(kFn, "nDstScale %d", r.nDstScale);
  Dbg_Log(kFn, "nPageDensity %d", r.nPageDensity);
  Dbg_Log(kFn, "nMaxPageDensity %d", r.nMaxPageDensity);
  Dbg_Log(kFn, "HalftoneType %d", r.HalftoneType);
  Dbg_Log(kFn, "wmFileName %s", nx::to_utf8(r.wmFileName).c_str());
  Dbg_Log(kFn, "DriverType %d", r.DriverType);
  if (const std::string fault = request_fault(r); !fault.empty()) {
    Dbg_LogError(kFn, "%s", fault.c_str());
    std::fprintf(stderr, "statusmon: the watermark request in %s is refused: %s\n",
                 nx::to_utf8(paramFile).c_str(), fault.c_str());
    return kResultBadRequest;
  }
  // Widths and heights beyond what a page at 1200 dpi needs are not a page.
  if (r.nWidth < 1 || r.nHeight < 1 || r.nWidth > 32767 || r.nHeight > 32767) {
    Dbg_LogError(kFn, "nWidth = %d, nHeight = %d error!", r.nWidth, r.nHeight);
    std::fprintf(stderr, "statusmon: the watermark request in %s is refused: a bitmap of %d x %d pixels\n",
                 nx::to_utf8(paramFile).c_str(), r.nWidth, r.nHeight);
    return kResultBadRequest;
  }
  DWORD tw = 0, th = 0;
  BYTE* table = nullptr;
  Dbg_Log(kFn, "get halftone table");
  // The table comes from MISC_GetHalftoneTable and is released with MemFree once drawing has
  // finished.
  if (!MISC_GetHalftoneTable(r.HalftoneType, &tw, &th, &table)) return 0;
  Dbg_Log(kFn, "halftone table w = %d", static_cast<int>(tw));
  Dbg_Log(kFn, "halftone table h = %d", static_cast<int>(th));
  Dbg_Log(kFn, "iBitmap_BMPCreateTextWM start");
  // nScale 150 becomes 1.5.
  const float fTextScale = static_cast<float>(r.nScale) / 100.0f;
  const int rc = iBitmap_BMPCreateTextWM(nullptr, r.wmFileName, &r.item, r.nWidth, r.nHeight, r.nDstScale,
                                         r.nPageDensity, r.nMaxPageDensity, fTextScale, table,
                                         static_cast<int>(tw), static_cast<int>(th), r.DriverType);
  MemFree(table);
  Dbg_Log(kFn, "free HTTable");
  Dbg_Log(kFn, "free wmOut");
  // Any result but 1 is also reported on stderr with its code.
  if (rc != 1)
    std::fprintf(stderr, "statusmon: the watermark bitmap %s was not made (code %d)\n",
                 nx::to_utf8(r.wmFileName).c_str(), rc);
  return rc;
}
