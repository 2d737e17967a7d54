// The request to the outside watermark program of the XL and PS page-language classes, which
// turns a text watermark into a bitmap of its own making.
#include <cstdio>
#include <filesystem>
#include <string>

#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/misc-native.h"
#include "nx/misc-path.h"
#include "nx/misc-shell.h"
#include "nx/profile.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "nx/wm-store.h"

namespace {

// The wait handed to MISC_ShellExecute when the watermark program is run.
constexpr DWORD kMakeWMWaitMs = 10000;

// True when either the XL bit or the PS bit is set.
bool bitmap_class(DWORD DriverFeature) {
  return (DriverFeature & (nx::drv_feature::kXL | nx::drv_feature::kPS)) != 0;
}

// Every value goes into the MAKEWM section; a failed write is ignored and only shows up later as a
// default when the value is read back.
void put(LPCWSTR ini, const char16_t* key, std::u16string_view value) {
  const std::u16string v(value);
  (void)WritePrivateProfileString(u"MAKEWM", key, v.c_str(), ini);
}

void put(LPCWSTR ini, const char16_t* key, long value) {
  put(ini, key, nx::to_utf16(std::to_string(value)));
}

// Eight uppercase hex digits, zero-padded; for example 0x1A2B gives "00001A2B".
std::u16string hex8(DWORD v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(v));
  return nx::to_utf16(buf);
}

}  // namespace

// Writes a request file, runs the program on it, reads the results back, then deletes the file. It
// returns FALSE (0) for a non-bitmap class or a null item, -1 when the folder or request file
// fails, and otherwise the program's Result value.
LONG MakeWM(LPCWSTR printerName, WMITEM* item, int kind, int resolution, LONG angle, DWORD color,
            LPCWSTR outputFile, DWORD DriverFeature, LPCWSTR appPath) {
  constexpr const char* kFn = "MakeWM";
  DbgScope scope(kFn);
  if (!bitmap_class(DriverFeature) || !item) return FALSE;
  WCHAR folder[MAX_PATH] = {};
  if (!MISC_GetDirectory(folder, MAX_PATH)) return -1;
  // The request and the default output share this stem: for a tick of 0x12ABCD they end in
  // "0012ABCD.INI" and "0012ABCD.WM".
  const std::u16string base = std::u16string(nx::u16view(folder)) + hex8(GetTickCount());
  const std::u16string output =
      outputFile && outputFile[0] ? std::u16string(nx::u16view(outputFile)) : base + u".WM";
  const std::u16string request = base + u".INI";
  // A new request file: UTF-16 with its byte-order mark, as the ini functions write it.
  std::error_code gone;
  // ensure_unicode_ini leaves an existing file untouched, so a stale file is removed first; that
  // way it writes a fresh file with the byte-order mark.
  std::filesystem::remove(nx::misc::native_path(request), gone);
  if (!nx::wm::ensure_unicode_ini(request.c_str())) {
    Dbg_LogError(kFn, "cannot create %s", nx::to_utf8(request).c_str());
    return -1;
  }
  const LPCWSTR ini = request.c_str();
  put(ini, u"Printer", nx::u16view(printerName));
  put(ini, u"OutputFile", output);
  // The program is told 2 for an image and 1 for text.
  put(ini, u"Type", static_cast<long>(kind == WM_KIND_IMAGE ? 2 : 1));
  put(ini, u"Resolution", static_cast<long>(resolution));
  put(ini, u"ImageDriver", 1L);
  // Passed on exactly as given: WM_CreateMtiWM sends tenths of a degree, while CreateDefaultWMItem
  // sends degrees plus 360.
  put(ini, u"Angle", static_cast<long>(angle));
  if (kind == WM_KIND_IMAGE) {
    put(ini, u"image.File", nx::u16view(item->szString));
    // The single wPlacement value is used as the scale on both axes.
    put(ini, u"image.Scale.x", static_cast<long>(item->wPlacement));
    put(ini, u"image.Scale.y", static_cast<long>(item->wPlacement));
  } else {
    put(ini, u"text.String", nx::u16view(item->szString));
    put(ini, u"text.Face", nx::u16view(item->szFace));
    // The character set the font enumeration reports; the free fonts standing in for the
    // Windows faces all report the default set.
    put(ini, u"text.CharSet", 0L);
    put(ini, u"text.Outline", 0L);
    put(ini, u"text.PtSize", static_cast<long>(item->wResize));
    put(ini, u"text.Color", static_cast<long>(color));
    // For text, bit 0 of wPosition selects bold and bit 1 selects italic.
    put(ini, u"text.Bold", static_cast<long>(item->wPosition & 1));
    put(ini, u"text.Italic", static_cast<long>((item->wPosition >> 1) & 1));
    put(ini, u"text.AutoFontChange", 0L);
    put(ini, u"text.RightToLeft", 0L);
  }
  // Preset to -1 so that values the program never writes read back as -1.
  put(ini, u"Size.x", -1L);
  put(ini, u"Size.y", -1L);
  put(ini, u"Result", -1L);

  // Paths have no short form here; the request path is passed quoted as one argument.
  const std::u16string param = u"\"" + request + u"\"";
  // Without an appPath the program is not run, so Result stays at its preset -1 and that is
  // returned; the result of the launch itself is ignored.
  if (appPath && appPath[0]) (void)MISC_ShellExecute(kMakeWMWaitMs, appPath, param.c_str(), 0);

  // The profile reader's result is cast through INT so that a stored -1 comes back negative.
  const auto read_long = [&](const char16_t* key, INT fallback) {
    return static_cast<LONG>(static_cast<INT>(GetPrivateProfileInt(u"MAKEWM", key, fallback, ini)));
  };
  // A -1 stored into the DWORD fields becomes 0xFFFFFFFF; the logging below casts it back to show
  // -1.
  item->ulWMWidth = static_cast<DWORD>(read_long(u"Size.x", -1));
  item->ulWMLength = static_cast<DWORD>(read_long(u"Size.y", -1));
  const LONG rc = read_long(u"Result", -1);
  // FontChange is read for text only, and it is only logged.
  const LONG changed = kind == WM_KIND_IMAGE ? 0 : read_long(u"text.FontChange", 0);
  Dbg_Log(kFn, "width=%ld  height=%ld", static_cast<long>(static_cast<LONG>(item->ulWMWidth)),
          static_cast<long>(static_cast<LONG>(item->ulWMLength)));
  Dbg_Log(kFn, "changed=%d", static_cast<int>(changed));
  Dbg_Log(kFn, "rc = %ld", static_cast<long>(rc));
  std::error_code ec;
  // The request file is deleted whatever the result was.
  std::filesystem::remove(nx::misc::native_path(request), ec);
  // Only a Result of 1 records the output path in tcFileName.
  if (rc == 1) (void)nx::copy_to_field(item->tcFileName, output);
  return rc;
}

// Returns TRUE without doing anything for a non-bitmap class or a null item. Otherwise it builds
// the text as a gray bitmap and returns TRUE only when MakeWM reports 1.
BOOL WM_CreateMtiWM(LPCWSTR printerName, WMITEM* item, int resolution, DWORD DriverFeature, LPCWSTR appPath) {
  constexpr const char* kFn = "WM_CreateMtiWM";
  DbgScope scope(kFn);
  if (!bitmap_class(DriverFeature) || !item) return TRUE;
  Dbg_Log(kFn, "DeviceName = %s", nx::to_utf8(printerName).c_str());
  Dbg_Log(kFn, "wmAppName = %s", nx::to_utf8(appPath).c_str());
  Dbg_Log(kFn, "ucWMCharSet = %d", 0);
  // Density 60 gives (40 × 256 / 100) = 102 = 0x66, and the color becomes 0x666666, an equal gray
  // in all three bytes.
  const DWORD g = static_cast<DWORD>((100 - static_cast<int>(item->wDensity)) * 256 / 100) & 0xFF;
  const DWORD color = g * 0x010101;
  Dbg_Log(kFn, "ulWMColor = %d", static_cast<int>(color));
  // The old bitmap is deleted and its name cleared, so a failed remake leaves tcFileName empty.
  if (item->tcFileName[0]) {
    std::error_code ec;
    std::filesystem::remove(nx::misc::native_path(nx::u16view(item->tcFileName)), ec);
  }
  item->tcFileName[0] = 0;
  // The angle goes in tenths of a degree (45 becomes 450), and the empty output name makes MakeWM
  // use its own stem plus ".WM".
  const LONG rc = MakeWM(printerName, item, WM_KIND_TEXT, resolution,
                         static_cast<LONG>(item->wAngleDegree) * 10, color, u"", DriverFeature, appPath);
  Dbg_Log(kFn, "tcFileName = %s", nx::to_utf8(item->tcFileName).c_str());
  Dbg_Log(kFn, "ulWMWidth = %d", static_cast<int>(item->ulWMWidth));
  Dbg_Log(kFn, "ulWMLength = %d", static_cast<int>(item->ulWMLength));
  return rc == 1 ? TRUE : FALSE;
}
