// Reading what a printer model can do from its printer data: the capability items that the
// capability query stores, the printer's default settings string "DefaultDM", and the test-program
// detection.
#pragma once

#include <array>
#include <string_view>

#include "nx/wintypes.h"

// Number of capability items.
inline constexpr int eFW_CAP_MAX = 11;

namespace nx {

// Capability item indexes; item i is stored as printer data under kCapabilityItemNames[i].
namespace cap_item {
inline constexpr int kMargin = 0;
inline constexpr int kTray = 1;
inline constexpr int kAccessory = 2;
inline constexpr int kResolution = 3;
inline constexpr int kPersonality = 4;
inline constexpr int kColorMode = 5;
inline constexpr int kBitDepth = 6;
inline constexpr int kPaper = 7;
inline constexpr int kMediaType = 8;
inline constexpr int kFeature = 9;
inline constexpr int kPPM = 10;
}  // namespace cap_item

inline constexpr std::array<std::u16string_view, eFW_CAP_MAX> kCapabilityItemNames{
    u"MARGIN",   u"TRAY",  u"ACCESSORY", u"RESOLUTION", u"PERSONALITY", u"COLORMODE",
    u"BITDEPTH", u"PAPER", u"MEDIATYPE", u"FEATURE",    u"PPM"};

// The printer feature word from the stored "FEATURE" item (0 when missing).
WORD read_printer_feature(HANDLE hPrinter);

}  // namespace nx

// Reads capability item `item` (only 1 "TRAY", 2 "ACCESSORY", 7 "PAPER", 8 "MEDIATYPE",
// 9 "FEATURE" and 10 "PPM" are read back) into `values`, at most `capacity` numbers, and sets
// `*count`. A missing or empty value, or any other item, gives count 0 ("Count = %d").
void Cap_GetCapability(HANDLE hPrinter, LONG* values, DWORD* count, int item, DWORD capacity);

// The printer's default settings, printer data "DefaultDM": up to six numbers in this order.
struct DEFAULTSET {
  LONG TextAsBlack;      // 0/1
  LONG QualityMode;      // 0..2
  LONG CustomFeature;    // custom feature byte
  LONG PJLTimeOut;       // seconds
  LONG fwDriverCompare;  // firmware/driver comparison word
  LONG Density;          // 1..7
};
inline constexpr WCHAR PD_DEFAULT_DM[] = u"DefaultDM";

// Reads "DefaultDM" into `defaults`; with fewer than six numbers only the leading members are
// written, the others keep the caller's values. Returns the number of values read (0 when the
// value is missing or `defaults` is null).
int MISC_FillDefaultSet(HANDLE hPrinter, DEFAULTSET* defaults);

// Which test program MISC_IsDTM looks for.
enum class DtmCheck {
  DriverTest,   // "printdrvstress.exe", "PrDeviceCapabilities.exe", "PGremlin2.exe"
  PrinterTest,  // "PrinterTest"
};

// 1 when the host program's file name (the executable's name without its folder) begins, ignoring
// ASCII case, with one of the names of `check`.
BOOL MISC_IsDTM(DtmCheck check = DtmCheck::DriverTest);

namespace nx {
// MISC_IsDTM for a given file name (a folder in front is removed first).
[[nodiscard]] bool is_dtm_program(std::string_view executable, DtmCheck check);
}  // namespace nx
