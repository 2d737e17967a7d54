// Driver feature flags ("DriverFeature" printer data), the driver class word, and the printer's own
// feature word built from its "FEATURE" capability list.
//
// One driver package serves several printer models and driver classes; what a model can do is
// described by printer data written at installation, never compiled in.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "nx/wintypes.h"

inline constexpr WCHAR PD_DRIVER_FEATURE[] = u"DriverFeature";

namespace nx {

// Bits of DriverFeature. Bits not named here have no effect.
namespace drv_feature {
inline constexpr DWORD kUncompressed = 0x00000001;        // page data sent uncompressed
inline constexpr DWORD kBorderFilter = 0x00000008;        // border edge filter on the page
inline constexpr DWORD kTolloATM = 0x00000010;            // pay-print service hooks
inline constexpr DWORD kTwinColor = 0x00000200;           // twin-colour printing offered
inline constexpr DWORD kBooklet = 0x00000400;             // booklet (DuplexEx 173) offered
inline constexpr DWORD kBookletNoReduction = 0x00000800;  // booklet without reduction (174)
inline constexpr DWORD kJobBuild = 0x00001000;            // job build offered
inline constexpr DWORD kCustomPaperInch = 0x00002000;     // custom sizes edited in inches
inline constexpr DWORD kMonotypeWatermark = 0x00004000;   // built-in text watermarks created
inline constexpr DWORD kChangePaperSizeA3 = 0x00008000;   // absent: default FixedPaperSize 1
inline constexpr DWORD kSorting = 0x00010000;             // sorting offered, default Sorting 1
inline constexpr DWORD kPJLCopyIndex = 0x00020000;        // job header carries a copy index
inline constexpr DWORD kUnknownSignature = 0x00040000;    // default record signed "QRIV"
inline constexpr DWORD kHeronLongPaper = 0x00080000;      // long paper: margin 0
inline constexpr DWORD kDisableCapability = 0x00100000;   // no capability query by the UI
inline constexpr DWORD kQuillChip = 0x01000000;           // controller chip: JBIG options 64, mode 2
inline constexpr DWORD kQuillA3 = 0x02000000;             // A3 variant of that chip
inline constexpr DWORD kFakePrinter = 0x04000000;         // job written to a file; "QRIV"
inline constexpr DWORD kGDI = 0x08000000;                 // this raster page-language class
inline constexpr DWORD kXL = 0x10000000;                  // XL driver class
inline constexpr DWORD kPS = 0x20000000;                  // PS driver class
inline constexpr DWORD kFAX = 0x40000000;                 // PC-fax driver
}  // namespace drv_feature

// The bits that MISC_DisplayDriverFeature logs, in its order, with their log names.
struct DriverFeatureName {
  DWORD mask;
  std::string_view name;
};
inline constexpr std::array<DriverFeatureName, 21> kDriverFeatureNames{{
    {drv_feature::kBorderFilter, "Border filter"},
    {drv_feature::kTolloATM, "Support Tollo ATM"},
    {drv_feature::kTwinColor, "Twin color support"},
    {drv_feature::kBooklet, "Booklet mode"},
    {drv_feature::kBookletNoReduction, "Booklet no reduction"},
    {drv_feature::kJobBuild, "Support job build"},
    {drv_feature::kCustomPaperInch, "Custom paper unit Inch"},
    {drv_feature::kMonotypeWatermark, "create monotype wm item"},
    {drv_feature::kChangePaperSizeA3, "Change paper size (A3)"},
    {drv_feature::kSorting, "Suport sorting"},
    {drv_feature::kPJLCopyIndex, "PJL add copy index"},
    {drv_feature::kUnknownSignature, "give unknow signature"},
    {drv_feature::kHeronLongPaper, "Heron long paper"},
    {drv_feature::kDisableCapability, "Disable capability"},
    {drv_feature::kQuillChip, "Quill Chip"},
    {drv_feature::kQuillA3, "Quill A3"},
    {drv_feature::kFakePrinter, "Fake Printer"},
    {drv_feature::kGDI, "GDI"},
    {drv_feature::kXL, "XL"},
    {drv_feature::kPS, "PS"},
    {drv_feature::kFAX, "FAX"},
}};

// Driver class words.
inline constexpr DWORD kDriverClassBase = 257;
inline constexpr DWORD kDriverClassXL = 2050;
inline constexpr DWORD kDriverClassPS = 4098;
inline constexpr DWORD kDriverClassFAX = 513;

// The driver class word: "XL", then "PS", then "FAX" are tested in that order; base otherwise.
constexpr DWORD driver_class_word(DWORD driverFeature) {
  if (driverFeature & drv_feature::kXL) return kDriverClassXL;
  if (driverFeature & drv_feature::kPS) return kDriverClassPS;
  if (driverFeature & drv_feature::kFAX) return kDriverClassFAX;
  return kDriverClassBase;
}

// Bit of the printer feature word that one "FEATURE" code sets: code 1..5 -> bit code-1, code
// 7..16 -> bit code-2; 0 for 6 and every other code.
constexpr WORD printer_feature_bit(LONG code) {
  if (code >= 1 && code <= 5) return static_cast<WORD>(1u << (code - 1));
  if (code >= 7 && code <= 16) return static_cast<WORD>(1u << (code - 2));
  return 0;
}

// The printer feature word of a "FEATURE" list: every code's bit OR-ed.
constexpr WORD printer_feature_word(std::span<const LONG> codes) {
  WORD w = 0;
  for (LONG c : codes) w = static_cast<WORD>(w | printer_feature_bit(c));
  return w;
}

// Bits of the printer feature word that other parts test.
namespace printer_feature {
inline constexpr WORD kStoresJobs = 0x0002;      // secure print allowed
inline constexpr WORD kMakesCopies = 0x0004;     // printer collates copies itself
inline constexpr WORD kFineHalftone = 0x0008;    // finer halftone table
inline constexpr WORD kChecksum = 0x0010;        // data-pattern checksum
inline constexpr WORD kIMPR = 0x0020;            // IMPR setting and own orientation
inline constexpr WORD kUncompressed = 0x0040;    // page data uncompressed
inline constexpr WORD k1200As600Bits2 = 0x0080;  // 1200 printed as 600, 2 bits per pixel
inline constexpr WORD kAES = 0x0100;             // page data encrypted
inline constexpr WORD kTonerSaveSim = 0x0200;    // toner saving simulated by the driver
inline constexpr WORD k1200As600RET = 0x0400;    // 1200 printed as 600 with RET
inline constexpr WORD kNetwork = 0x1000;         // reached over the network (MAC/IP lookup)
inline constexpr WORD kTrue1200 = 0x2000;        // cancels the 1200-as-600 rule
}  // namespace printer_feature

// DriverFeature from the printer data (0 when missing).
DWORD read_driver_feature(HANDLE hPrinter);

}  // namespace nx

// Logs "DriverFeature = %x" and each named bit as "<name> = 0/1" between two lines of 45 dashes.
void MISC_DisplayDriverFeature(DWORD driverFeature);
