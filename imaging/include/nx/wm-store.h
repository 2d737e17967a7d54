// The watermark store: a printer's named text and image watermarks, kept in its watermark ini file
// (printer data "wmIniFile"), and the records the drivers and the status monitor exchange about
// them.
//
// The ini file (UTF-16 private profile):
//   [Watermarks]   NumberOfItems = text list entries, entry 0 included
//   [Item1..19]    Name = szName, Watermark = the item record, Base64
//   [OverlayFiles] NumberOfItems = image list entries, entry 0 included
//   [OverlayItem1..9] Name = szName, FullPathName = the item record, Base64
// Entry 0 of a list in memory is "no watermark" and never touches the file.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "nx/wintypes.h"

#pragma pack(push, 1)
// One watermark, text or image (1784 bytes, little-endian). Fields that mean something else for
// an image item say so.
struct WMITEM {
  WORD Used;               // 1 = slot in use
  BYTE reserved2[2];       // 0
  WCHAR szName[64];        // name shown in the lists, at most 63 characters
  WCHAR szString[260];     // text; image items: the image file's full path
  WORD reserved652;        // must be 0
  WORD wDensity;           // text: 20, 40, 60, 80, 100; image: 0..4 ("Lightest".."Darkest")
  WCHAR szFace[32];        // text: typeface
  WORD wResize;            // text: point size 1..288 (wFontSize); image: 0 actual, 1 tile, 2 shrink
  WORD wPosition;          // text: style bits, 1 bold, 2 italic (wStyle); image: position 0..8
  WORD wAngleDegree;       // text: 0..360
  WORD wPlacement;         // text: 0 centre, 1 tile; image: scale in percent
  WCHAR szThumbnail[260];  // image: preview file
  WORD wThumbnailDensity;  // image: wDensity the preview was made with
  WORD wThumbnailResize;   // image: wResize the preview was made with
  WCHAR tcFileName[260];   // text, page-language classes XL and PS: bitmap made by MakeWM
  DWORD ulWMWidth;         // pixels of that bitmap (or of the image)
  DWORD ulWMLength;        // lines of that bitmap (or of the image)
  SHORT xPlacement;        // text: horizontal offset -50..50
  SHORT yPlacement;        // text: vertical offset -50..50
};

// The text-watermark request the render driver writes for the status monitor (2348 bytes), kept
// Base64-encoded under [Job Information] Param of the watermark ini file.
struct NOXWM {
  WMITEM item;            // the job's watermark
  INT nWidth;             // bitmap width, pixels (the page's)
  INT nHeight;            // bitmap height, lines
  INT nDstScale;          // 1 at 600 dpi, 2 at 1200 dpi
  INT nPageDensity;       // the job's Density 1..7
  INT nMaxPageDensity;    // 7
  INT nScale;             // text scale in percent, 100 / sqrt(pages per sheet)
  INT nTableWidth;        // halftone table width (filled in by the status monitor)
  INT nTableHeight;       // halftone table height
  WCHAR wmFileName[260];  // the BMP file to make
  INT HalftoneType;       // the job's halftone type
  INT DriverType;         // driver class word: 257, 513, 2050 or 4098
  BYTE reserved[4];       // 0
};
#pragma pack(pop)

static_assert(sizeof(WMITEM) == 1784);
static_assert(offsetof(WMITEM, szName) == 4 && offsetof(WMITEM, szString) == 132 &&
              offsetof(WMITEM, reserved652) == 652 && offsetof(WMITEM, wDensity) == 654 &&
              offsetof(WMITEM, szFace) == 656 && offsetof(WMITEM, wResize) == 720 &&
              offsetof(WMITEM, wPosition) == 722 && offsetof(WMITEM, wAngleDegree) == 724 &&
              offsetof(WMITEM, wPlacement) == 726 && offsetof(WMITEM, szThumbnail) == 728 &&
              offsetof(WMITEM, wThumbnailDensity) == 1248 && offsetof(WMITEM, wThumbnailResize) == 1250 &&
              offsetof(WMITEM, tcFileName) == 1252 && offsetof(WMITEM, ulWMWidth) == 1772 &&
              offsetof(WMITEM, ulWMLength) == 1776 && offsetof(WMITEM, xPlacement) == 1780 &&
              offsetof(WMITEM, yPlacement) == 1782);
static_assert(sizeof(NOXWM) == 2348);
static_assert(offsetof(NOXWM, nWidth) == 1784 && offsetof(NOXWM, nScale) == 1804 &&
              offsetof(NOXWM, nTableWidth) == 1808 && offsetof(NOXWM, wmFileName) == 1816 &&
              offsetof(NOXWM, HalftoneType) == 2336 && offsetof(NOXWM, DriverType) == 2340 &&
              offsetof(NOXWM, reserved) == 2344);

// Kinds of the store's lists.
inline constexpr int WM_KIND_TEXT = 1;
inline constexpr int WM_KIND_IMAGE = 2;
// Entries of the lists in memory, entry 0 ("no watermark") included.
inline constexpr int WM_TEXT_ENTRIES = 20;
inline constexpr int WM_IMAGE_ENTRIES = 10;

// The item a slot starts from: text defaults for kind 1, image defaults for kind 2; named (and
// Used) when `name` is not empty.
WMITEM WM_DefaultItem(int kind, std::u16string_view name = {});

// Whether an item read from the store may be used (logs what is wrong with an image item).
BOOL MISC_ParseWMStr64(const WMITEM& item, int kind);

// 1 when both names and both texts are equal ignoring case.
int WM_IsTheSameTextWM(const WMITEM& a, const WMITEM& b);

// Reads one list (kind 1 text, kind 2 image) into list[1..], entries cleared first by the caller.
// `count` receives the entries in use plus entry 0. DriverFeature with the XL or PS class remakes
// missing text bitmaps through MakeWM with `appPath`.
void WM_ReadWaterMark_New(int kind, std::span<WMITEM> list, int* count, LPCWSTR printerName, int resolution,
                          DWORD DriverFeature, LPCWSTR appPath, LPCWSTR iniPath);

// Finds the item named `name` whose text (or file) is `string`, case significant. FALSE with the
// default item in `out` when there is none.
BOOL WM_ReadWMFromName(LPCWSTR name, LPCWSTR string, int kind, WMITEM* out, LPCWSTR printerName,
                       int resolution, DWORD DriverFeature, LPCWSTR appPath, LPCWSTR iniPath);

// Fills `list` (entry 0 named `noneName`) and returns the index of the entry that the settings'
// wmName/wmString choose, 0 when none.
int WM_ReadWM(LPCWSTR wmName, LPCWSTR wmString, std::span<WMITEM> list, int kind, int* count,
              LPCWSTR noneName, LPCWSTR printerName, int resolution, DWORD DriverFeature, LPCWSTR appPath,
              LPCWSTR iniPath);

// Writes list[1..] of that kind back; slots not in use (or without name or text) are written
// cleared. FALSE when a write failed.
BOOL WM_SaveWM(LPCWSTR iniPath, int kind, std::span<WMITEM> list);

// Adds the built-in text watermarks (szName = szString = each text) to free slots of a text list;
// a text already present is not added twice. The texts of the XL and PS classes get their bitmap
// through MakeWM. Returns the number of items added.
int CreateDefaultWMItem(std::span<WMITEM> list, std::span<const std::u16string_view> texts,
                        LPCWSTR printerName, DWORD DriverFeature, LPCWSTR appPath);

// The five built-in watermark texts.
std::span<const std::u16string_view> WM_BuiltinTexts();

// The request to the outside watermark program of the XL and PS classes (section "MAKEWM" of a
// request file in the driver's temporary folder). Returns its Result (-1 when it did not answer);
// FALSE at once for other classes. `outputFile` may be empty (a fresh name is made).
LONG MakeWM(LPCWSTR printerName, WMITEM* item, int kind, int resolution, LONG angle, DWORD color,
            LPCWSTR outputFile, DWORD DriverFeature, LPCWSTR appPath);

// Makes tcFileName, ulWMWidth and ulWMLength of a text item through MakeWM (classes XL and PS; 1 at
// once for others).
BOOL WM_CreateMtiWM(LPCWSTR printerName, WMITEM* item, int resolution, DWORD DriverFeature, LPCWSTR appPath);

namespace nx::wm {

// Decoding of the stored records alone (the store, the status monitor and the fuzzer use them):
// false and `why` set when the Base64 text is not the record's length or the record breaks a rule
// that every reader relies on (text fields without terminator).
[[nodiscard]] bool decode_item(std::u16string_view base64, WMITEM& out, std::string* why);
[[nodiscard]] bool decode_request(std::u16string_view base64, NOXWM& out, std::string* why);

// Makes a missing ini file as an empty UTF-16 file (byte-order mark), so that the names and texts
// written into it keep every character. False when it cannot be made.
bool ensure_unicode_ini(LPCWSTR iniPath);

// Text fields of a record as strings (cut at the terminator or at the field's end).
std::u16string field_text(std::span<const WCHAR> field);

}  // namespace nx::wm
