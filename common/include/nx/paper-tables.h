// Paper, tray, media and resolution tables: the fixed tables that translate the platform's codes in
// the job settings record into what the printer understands, and the lookups on them.
//
// Each keyword set has one constexpr table here (kPaperKinds, kTrayKinds, kMediaKinds,
// kResolutions); the stored-format records (PAPERFORMAT, ...), the printer-model readers, the
// geometry and the user interface all take their codes from these, so they cannot drift apart.
//
// Units: paper sizes in the tables are 0.01 mm; in the settings record 0.1 mm; on the page device
// pixels.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "nx/wintypes.h"

#pragma pack(push, 1)
// One paper of a paper table, 62 bytes. A record whose code is 0 ends a table.
struct PAPERFORMAT {
  SHORT code;            // platform paper code (256 = custom size), or its +256 / +345 variant
  SHORT DoubleCode;      // paper that holds two pages of this size side by side; 0 = none
  SHORT NameID;          // string number of the display name in the user-interface driver
  SHORT reserved1;       // 0
  SHORT NameID2;         // second display string number (equal to NameID in the fixed table)
  SHORT reserved2;       // 0
  LONG XPhys;            // printable width in pixels (computed)
  LONG YPhys;            // printable length in pixels (computed)
  LONG outXPhys;         // output width in pixels, = XPhys
  LONG outYPhys;         // output length in pixels, = YPhys
  LONG XPrintingOffset;  // left margin in pixels
  LONG YPrintingOffset;  // top margin in pixels
  LONG XPaperSize;       // paper width in pixels
  LONG YPaperSize;       // paper length in pixels
  LONG PaperWidth;       // paper width in 0.01 mm
  LONG PaperLength;      // paper length in 0.01 mm
  SHORT paper_type;      // printer's paper identifier; bit 7 = fed turned
  DWORD attrib;          // attribute bits from the printer-model list (low byte clear)
  SHORT status;          // bit 0: available on this printer
  SHORT feed_type;       // 1 normal, 2 turned (x and y resolution exchanged)
};

// One input tray, 14 bytes.
struct TRAYINFO {
  SHORT code;      // platform bin code (dmDefaultSource)
  SHORT NameID;    // string number of the display name
  SHORT reserved;  // 0
  SHORT tray;      // printer's tray number written into the page record
  DWORD attrib;    // attribute bits from the printer-model list (low byte clear)
  SHORT status;    // 1 = available
};

// One media type, 14 bytes.
struct MEDIAINFO {
  SHORT code;      // platform media code (dmMediaType)
  SHORT NameID;    // string number of the display name
  SHORT reserved;  // 0
  SHORT media;     // printer's media number
  DWORD attrib;    // attribute bits from the printer-model list (low byte clear)
  SHORT status;    // 1 = available
};

// One resolution, four 16-bit values.
struct RESOLUTIONINFO {
  SHORT code;   // resolution code (dpi)
  SHORT xdpi;   // horizontal dots per inch
  SHORT ydpi;   // vertical dots per inch
  SHORT flags;  // bit 0: enabled
};
#pragma pack(pop)

static_assert(sizeof(PAPERFORMAT) == 62);
static_assert(offsetof(PAPERFORMAT, code) == 0 && offsetof(PAPERFORMAT, DoubleCode) == 2);
static_assert(offsetof(PAPERFORMAT, NameID) == 4 && offsetof(PAPERFORMAT, reserved1) == 6);
static_assert(offsetof(PAPERFORMAT, NameID2) == 8 && offsetof(PAPERFORMAT, reserved2) == 10);
static_assert(offsetof(PAPERFORMAT, XPhys) == 12 && offsetof(PAPERFORMAT, YPhys) == 16);
static_assert(offsetof(PAPERFORMAT, outXPhys) == 20 && offsetof(PAPERFORMAT, outYPhys) == 24);
static_assert(offsetof(PAPERFORMAT, XPrintingOffset) == 28 && offsetof(PAPERFORMAT, YPrintingOffset) == 32);
static_assert(offsetof(PAPERFORMAT, XPaperSize) == 36 && offsetof(PAPERFORMAT, YPaperSize) == 40);
static_assert(offsetof(PAPERFORMAT, PaperWidth) == 44 && offsetof(PAPERFORMAT, PaperLength) == 48);
static_assert(offsetof(PAPERFORMAT, paper_type) == 52 && offsetof(PAPERFORMAT, attrib) == 54);
static_assert(offsetof(PAPERFORMAT, status) == 58 && offsetof(PAPERFORMAT, feed_type) == 60);
static_assert(sizeof(TRAYINFO) == 14 && offsetof(TRAYINFO, tray) == 6 && offsetof(TRAYINFO, attrib) == 8 &&
              offsetof(TRAYINFO, status) == 12);
static_assert(sizeof(MEDIAINFO) == 14 && offsetof(MEDIAINFO, media) == 6 &&
              offsetof(MEDIAINFO, attrib) == 8 && offsetof(MEDIAINFO, status) == 12);
static_assert(sizeof(RESOLUTIONINFO) == 8);

// Code families: a paper of the fixed table is also known by its code + 256 ("XL" builds) and its
// code + 345 ("PS" builds).
inline constexpr SHORT PAPER_CODE_XL_OFFSET = 256;
inline constexpr SHORT PAPER_CODE_PS_OFFSET = 345;
inline constexpr SHORT PAPER_TYPE_CUSTOM = 96;      // paper_type of the user-defined paper
inline constexpr SHORT PAPER_TYPE_FEED_BIT = 0x80;  // bit 7 of a list value: fed turned
inline constexpr SHORT TRAY_AUTO = 250;             // printer tray of automatic selection

// Attribute bits of a paper list entry (the model's bits above the low byte).
inline constexpr DWORD PAPER_ATTRIB_AUTO_DUPLEX = 0x100;    // printed two-sided by the duplex unit
inline constexpr DWORD PAPER_ATTRIB_MANUAL_DUPLEX = 0x200;  // printed two-sided by hand
inline constexpr DWORD PAPER_ATTRIB_CUSTOM = 512;           // attribute word of a custom paper
inline constexpr DWORD PAPER_ATTRIB_DUMMY = 0x10000;        // dummy paper fitted onto A4 with a zoom

// Rows of a paper table: 24 papers and the terminating record.
inline constexpr std::size_t PAPER_TABLE_ROWS = 25;
// Rows of a printer's tray table: the six trays and the terminating record.
inline constexpr std::size_t TRAY_TABLE_ROWS = 7;
// Rows of a printer's media table: the ten media types and the terminating record.
inline constexpr std::size_t MEDIA_TABLE_ROWS = 11;

namespace nx {

// --- Keyword tables ---

struct PaperKind {
  SHORT code;             // platform paper code
  SHORT DoubleCode;       // paper that holds two of these side by side; 0 = none
  SHORT NameID;           // string number of the display name
  std::string_view name;  // display name (English)
  LONG PaperWidth;        // 0.01 mm
  LONG PaperLength;       // 0.01 mm
  SHORT paper_type;       // printer's paper identifier
};

// The fixed paper table, in its order (the order is part of the behaviour: first match wins).
inline constexpr std::array<PaperKind, 24> kPaperKinds{{
    {8, 0, 2007, "A3 (297 x 420 mm)", 29700, 42000, 1},
    {9, 8, 2001, "A4 (210 x 297 mm)", 21000, 29700, 2},
    {11, 9, 2004, "A5 (148 x 210 mm)", 14800, 21000, 3},
    {70, 11, 2024, "A6 (106 x 148 mm)", 10500, 14800, 4},
    {12, 0, 2006, "B4 (257 x 364 mm)", 25700, 36400, 11},
    {13, 12, 2005, "B5 (182 x 257 mm)", 18200, 25700, 12},
    {88, 13, 2026, "B6 (128 x 182 mm)", 12800, 18200, 13},
    {41, 0, 2003, "Legal 13 (215 x 330 mm)", 21590, 33020, 17},
    {43, 0, 2011, "Japanse PostCard (100 x 148 mm)", 10000, 14800, 28},
    {5, 0, 2002, "Legal (215 x 355 mm)", 21590, 35560, 16},
    {1, 3, 2000, "Letter (215 x 279 mm)", 21590, 27940, 15},
    {285, 286, 2019, "16K (195 x 267 mm)", 19500, 26700, 32},
    {286, 0, 2020, "8K (267 x 390 mm)", 26700, 39000, 31},
    {3, 0, 2031, "Ledger (279 x 431 mm)", 27940, 43180, 30},
    {6, 1, 2010, "Statement (139 x 215 mm)", 13970, 21590, 142},
    {7, 0, 2009, "Executive (184 x 266 mm)", 18410, 26670, 20},
    {272, 0, 2042, "8 x 7 inch", 20320, 17780, 37},
    {273, 0, 2043, "8 x 8 inch", 20320, 20320, 38},
    {275, 0, 2045, "8.5 x 11 inch", 21590, 27940, 39},
    {276, 0, 2046, "8.5 x 12 inch", 21590, 30480, 41},
    {278, 0, 2048, "9.5 x 10 inch", 24130, 25400, 42},
    {279, 0, 2049, "9.5 x 11 inch", 24130, 27940, 43},
    {280, 0, 2082, "9.5 x 12 inch", 24130, 30480, 44},
    {256, 0, 2022, "User Define", 30480, 43180, 96},
}};

struct TrayKind {
  SHORT code;             // platform bin code
  SHORT NameID;           // string number of the display name
  std::string_view name;  // display name (English)
  SHORT tray;             // printer's tray number
  SHORT xl_code;          // bin code in the "XL" builds
  SHORT ps_code;          // bin code in the "PS" builds
};

inline constexpr std::array<TrayKind, 6> kTrayKinds{{
    {7, 2153, "Auto Selection", 250, 257, 265},
    {4, 2150, "Manual Tray", 0, 258, 259},
    {14, 2151, "Main Tray", 1, 260, 256},
    {257, 2152, "Tray 2", 2, 261, 257},
    {258, 2154, "Tray 3", 3, 263, 260},
    {259, 2155, "Tray 4", 4, 264, 261},
}};

struct MediaKind {
  SHORT code;             // platform media code
  SHORT NameID;           // string number of the display name
  std::string_view name;  // display name (English)
  SHORT media;            // printer's media number
};

inline constexpr std::array<MediaKind, 10> kMediaKinds{{
    {264, 2117, "Any Type", 0},
    {257, 2100, "Plain", 8},
    {260, 2109, "Bond", 10},
    {262, 2102, "Transparency", 2},
    {258, 2101, "Thick", 17},
    {261, 2116, "Thin", 19},
    {263, 2118, "Laser", 20},
    {259, 2104, "CardStock", 1},
    {265, 2103, "Envelope", 3},
    {277, 2120, "Post Card", 5},
}};

// The resolution table, ended by a row with code 0.
inline constexpr std::array<RESOLUTIONINFO, 5> kResolutions{{
    {300, 300, 300, 0},
    {360, 360, 360, 0},
    {600, 600, 600, 1},
    {1200, 1200, 1200, 1},
    {0, 0, 0, 0},
}};

// --- Stored-format tables built from the keyword tables ---

constexpr std::array<PAPERFORMAT, PAPER_TABLE_ROWS> make_fixed_paper_table() {
  std::array<PAPERFORMAT, PAPER_TABLE_ROWS> t{};
  for (std::size_t i = 0; i < kPaperKinds.size(); ++i) {
    const PaperKind& k = kPaperKinds[i];
    t[i].code = k.code;
    t[i].DoubleCode = k.DoubleCode;
    t[i].NameID = k.NameID;
    t[i].NameID2 = k.NameID;
    t[i].PaperWidth = k.PaperWidth;
    t[i].PaperLength = k.PaperLength;
    t[i].paper_type = k.paper_type;
    t[i].feed_type = 1;
  }
  return t;
}
constexpr std::array<TRAYINFO, TRAY_TABLE_ROWS> make_fixed_tray_table() {
  std::array<TRAYINFO, TRAY_TABLE_ROWS> t{};
  for (std::size_t i = 0; i < kTrayKinds.size(); ++i) {
    t[i].code = kTrayKinds[i].code;
    t[i].NameID = kTrayKinds[i].NameID;
    t[i].tray = kTrayKinds[i].tray;
  }
  return t;
}
constexpr std::array<MEDIAINFO, MEDIA_TABLE_ROWS> make_fixed_media_table() {
  std::array<MEDIAINFO, MEDIA_TABLE_ROWS> t{};
  for (std::size_t i = 0; i < kMediaKinds.size(); ++i) {
    t[i].code = kMediaKinds[i].code;
    t[i].NameID = kMediaKinds[i].NameID;
    t[i].media = kMediaKinds[i].media;
  }
  return t;
}

// The fixed tables as stored-format records (status 0, pixel fields 0, feed_type 1), each ended
// by a zero record.
inline constexpr std::array<PAPERFORMAT, PAPER_TABLE_ROWS> kFixedPaperTable = make_fixed_paper_table();
inline constexpr std::array<TRAYINFO, TRAY_TABLE_ROWS> kFixedTrayTable = make_fixed_tray_table();
inline constexpr std::array<MEDIAINFO, MEDIA_TABLE_ROWS> kFixedMediaTable = make_fixed_media_table();

// Row of kPaperKinds whose display name, or the name's part before " (", equals `name` ignoring
// ASCII case ("A4", "letter", "8 x 7 inch"); -1 when none.
[[nodiscard]] int find_paper_by_name(std::string_view name);

}  // namespace nx

// --- Lookups ---

// Row index in the fixed paper table whose code, code + 256 or code + 345 equals `code` (rows in
// order, first match wins); -1 when none (0 is never a paper).
int ValidPaperFormat(int code);

// Index of the first available (status bit 0) row of a printer's paper table with exactly this
// code, searching up to the terminating record; 1 (the second row) when none matches.
int Lib_LocatePaperFormatIdx(std::span<const PAPERFORMAT> table, int code);

// Index of the first enabled resolution row whose code is `dpi`; 0 when none.
int LocateResTblInx(int dpi);
// Resolution code of the first enabled row whose horizontal dpi equals `printQuality`; 600 when
// none.
int LocateResCode(int printQuality);

// Index in the fixed tray table of the row with this bin code; 0 (automatic selection) when none.
// The printer's tray number is nx::kTrayKinds[index].tray.
int LocatePaperTray(int binCode);
// Index in the fixed media table of the row with this media code; 0 (any type) when none. The
// printer's media number is nx::kMediaKinds[index].media.
int LocateMediaType(int mediaCode);

// paper_type of the first row (up to the terminator) whose code is `code`; `code` itself when none.
int Lres_LocatePaperType(std::span<const PAPERFORMAT> table, int code);
// Code of the first row (up to the terminator) whose paper_type is `paperType`; 0 when none.
int Lres_LocatePaperCode(std::span<const PAPERFORMAT> table, int paperType);
