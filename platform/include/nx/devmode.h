// The platform's wide-character device mode: the 220-byte public part of every job settings
// record that applications, the spooler and the drivers exchange.
//
// Laid out exactly as the platform stores it (version 0x401). Records handed in from outside may
// be shorter (dmSize 188 for version 0x320, 212 for 0x400) and may sit at any address inside a
// buffer, so the record is packed: members are read with unaligned-safe accesses. Never take a
// WCHAR pointer into a text member of a record of unknown alignment; copy the text out instead.
//
// Only the printer members are declared; the display members that share their place (display
// flags with dmNup) are not used by the printer drivers.
#pragma once

#include <cstddef>

#include "nx/wintypes.h"

inline constexpr std::size_t CCHDEVICENAME = 32;
inline constexpr std::size_t CCHFORMNAME = 32;

#pragma pack(push, 1)
struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];  // printer name, UTF-16, at most 31 characters + terminator
  WORD dmSpecVersion;                 // version of this layout: 0x320, 0x400 or 0x401
  WORD dmDriverVersion;               // driver's own version (0x500 for ours)
  WORD dmSize;                        // bytes of this public part: 188, 212 or 220
  WORD dmDriverExtra;                 // bytes of the driver's private part that follows dmSize
  DWORD dmFields;                     // presence bits DM_* of the members below
  SHORT dmOrientation;                // DMORIENT_PORTRAIT 1, DMORIENT_LANDSCAPE 2
  SHORT dmPaperSize;                  // platform paper code; DMPAPER_USER 256 = custom size
  SHORT dmPaperLength;                // paper length in 0.1 mm
  SHORT dmPaperWidth;                 // paper width in 0.1 mm
  SHORT dmScale;                      // percent, 25..400
  SHORT dmCopies;                     // copies, 1..999
  SHORT dmDefaultSource;              // platform bin code: 7 auto, 4 manual, 14 cassette, 257+ driver bins
  SHORT dmPrintQuality;               // horizontal dots per inch (positive) or a DMRES_* level
  SHORT dmColor;                      // DMCOLOR_MONOCHROME 1, DMCOLOR_COLOR 2
  SHORT dmDuplex;                     // DMDUP_SIMPLEX 1, DMDUP_VERTICAL 2, DMDUP_HORIZONTAL 3
  SHORT dmYResolution;                // vertical dots per inch
  SHORT dmTTOption;                   // TrueType handling: DMTT_BITMAP 1
  SHORT dmCollate;                    // DMCOLLATE_FALSE 0, DMCOLLATE_TRUE 1
  WCHAR dmFormName[CCHFORMNAME];      // form name, UTF-16, at most 31 characters + terminator
  WORD dmLogPixels;                   // display only: pixels per logical inch
  DWORD dmBitsPerPel;                 // display only: colour depth
  DWORD dmPelsWidth;                  // display only: width in pixels
  DWORD dmPelsHeight;                 // display only: height in pixels
  DWORD dmNup;                        // DMNUP_SYSTEM 1, DMNUP_ONEUP 2 (shares its place with display flags)
  DWORD dmDisplayFrequency;           // display only: refresh rate in Hz
  DWORD dmICMMethod;                  // colour matching method (first member after a 188-byte record)
  DWORD dmICMIntent;                  // colour matching intent
  DWORD dmMediaType;                  // platform media code; 256 and up are driver media types
  DWORD dmDitherType;                 // dithering; 256 and up are driver types
  DWORD dmReserved1;                  // 0
  DWORD dmReserved2;                  // 0
  DWORD dmPanningWidth;               // display only (first member after a 212-byte record)
  DWORD dmPanningHeight;              // display only
};
#pragma pack(pop)

static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmDeviceName) == 0);
static_assert(offsetof(DEVMODEW, dmSpecVersion) == 64);
static_assert(offsetof(DEVMODEW, dmDriverVersion) == 66);
static_assert(offsetof(DEVMODEW, dmSize) == 68);
static_assert(offsetof(DEVMODEW, dmDriverExtra) == 70);
static_assert(offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76);
static_assert(offsetof(DEVMODEW, dmPaperSize) == 78);
static_assert(offsetof(DEVMODEW, dmPaperLength) == 80);
static_assert(offsetof(DEVMODEW, dmPaperWidth) == 82);
static_assert(offsetof(DEVMODEW, dmScale) == 84);
static_assert(offsetof(DEVMODEW, dmCopies) == 86);
static_assert(offsetof(DEVMODEW, dmDefaultSource) == 88);
static_assert(offsetof(DEVMODEW, dmPrintQuality) == 90);
static_assert(offsetof(DEVMODEW, dmColor) == 92);
static_assert(offsetof(DEVMODEW, dmDuplex) == 94);
static_assert(offsetof(DEVMODEW, dmYResolution) == 96);
static_assert(offsetof(DEVMODEW, dmTTOption) == 98);
static_assert(offsetof(DEVMODEW, dmCollate) == 100);
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmLogPixels) == 166);
static_assert(offsetof(DEVMODEW, dmBitsPerPel) == 168);
static_assert(offsetof(DEVMODEW, dmPelsWidth) == 172);
static_assert(offsetof(DEVMODEW, dmPelsHeight) == 176);
static_assert(offsetof(DEVMODEW, dmNup) == 180);
static_assert(offsetof(DEVMODEW, dmDisplayFrequency) == 184);
static_assert(offsetof(DEVMODEW, dmICMMethod) == 188);
static_assert(offsetof(DEVMODEW, dmICMIntent) == 192);
static_assert(offsetof(DEVMODEW, dmMediaType) == 196);
static_assert(offsetof(DEVMODEW, dmDitherType) == 200);
static_assert(offsetof(DEVMODEW, dmReserved1) == 204);
static_assert(offsetof(DEVMODEW, dmReserved2) == 208);
static_assert(offsetof(DEVMODEW, dmPanningWidth) == 212);
static_assert(offsetof(DEVMODEW, dmPanningHeight) == 216);

// Layout versions and the public sizes that identify them.
inline constexpr WORD DM_SPECVERSION = 0x401;
inline constexpr WORD DM_SIZE_0x320 = 188;
inline constexpr WORD DM_SIZE_0x400 = 212;
inline constexpr WORD DM_SIZE_0x401 = 220;

// dmFields presence bits.
inline constexpr DWORD DM_ORIENTATION = 0x00000001;
inline constexpr DWORD DM_PAPERSIZE = 0x00000002;
inline constexpr DWORD DM_PAPERLENGTH = 0x00000004;
inline constexpr DWORD DM_PAPERWIDTH = 0x00000008;
inline constexpr DWORD DM_SCALE = 0x00000010;
inline constexpr DWORD DM_COPIES = 0x00000100;
inline constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
inline constexpr DWORD DM_PRINTQUALITY = 0x00000400;
inline constexpr DWORD DM_COLOR = 0x00000800;
inline constexpr DWORD DM_DUPLEX = 0x00001000;
inline constexpr DWORD DM_YRESOLUTION = 0x00002000;
inline constexpr DWORD DM_TTOPTION = 0x00004000;
inline constexpr DWORD DM_COLLATE = 0x00008000;
inline constexpr DWORD DM_FORMNAME = 0x00010000;
inline constexpr DWORD DM_NUP = 0x00000040;
inline constexpr DWORD DM_MEDIATYPE = 0x02000000;
inline constexpr DWORD DM_DITHERTYPE = 0x04000000;

// Member values.
inline constexpr SHORT DMORIENT_PORTRAIT = 1;
inline constexpr SHORT DMORIENT_LANDSCAPE = 2;
inline constexpr SHORT DMPAPER_LETTER = 1;
inline constexpr SHORT DMPAPER_A4 = 9;
inline constexpr SHORT DMPAPER_USER = 256;
inline constexpr SHORT DMBIN_MANUAL = 4;
inline constexpr SHORT DMBIN_AUTO = 7;
inline constexpr SHORT DMBIN_CASSETTE = 14;
inline constexpr SHORT DMBIN_USER = 256;
inline constexpr SHORT DMCOLOR_MONOCHROME = 1;
inline constexpr SHORT DMCOLOR_COLOR = 2;
inline constexpr SHORT DMDUP_SIMPLEX = 1;
inline constexpr SHORT DMDUP_VERTICAL = 2;
inline constexpr SHORT DMDUP_HORIZONTAL = 3;
inline constexpr SHORT DMTT_BITMAP = 1;
inline constexpr SHORT DMCOLLATE_FALSE = 0;
inline constexpr SHORT DMCOLLATE_TRUE = 1;
inline constexpr DWORD DMNUP_SYSTEM = 1;
inline constexpr DWORD DMNUP_ONEUP = 2;
inline constexpr DWORD DMMEDIA_USER = 256;
inline constexpr DWORD DMDITHER_USER = 256;
