// The readers that narrow the fixed paper, tray and media tables to what one printer model
// supports, from the printer-model lists written at installation, and the stored custom size.
//
// The render driver reads only the paper list; the user-interface driver reads all three.
#pragma once

#include <span>

#include "nx/paper-tables.h"
#include "nx/wintypes.h"

// Printer data value names of the printer-model lists and of the last custom size.
inline constexpr WCHAR PD_DRIVER_PAPER_FORMAT[] = u"DriverPaperFormat";
inline constexpr WCHAR PD_DRIVER_PAPER_TRAY[] = u"DriverPaperTray";
inline constexpr WCHAR PD_DRIVER_MEDIA_TYPE[] = u"DriverMediaType";
inline constexpr WCHAR PD_CUSTOM_WIDTH[] = u"Custom width";
inline constexpr WCHAR PD_CUSTOM_HEIGHT[] = u"Custom height";
inline constexpr DWORD CUSTOM_WIDTH_DEFAULT = 1100;   // 0.1 mm
inline constexpr DWORD CUSTOM_HEIGHT_DEFAULT = 1500;  // 0.1 mm

// Builds the printer's paper table from the paper list `list` (may be null = empty): for each
// number v, the fixed row whose paper_type is v & 0xFF (or v & 0xFF - 128) is copied with
// paper_type = v & 0xFF, attrib = v & ~0xFF, status 1, feed_type 2 when bit 7 of v is set, and the
// codes 285/286 replaced by their "XL" (+256) or "PS" (+345) variants as `driverFeature` says. At
// most 24 papers; the table is ended by a zero record and every record after it is zeroed.
// Returns the number of papers.
int MISC_FillPaperFromINF(DWORD driverFeature, LPCWSTR list, std::span<PAPERFORMAT> out,
                          std::span<const PAPERFORMAT> fixed);

// Builds the printer's tray table from the tray list: for each number v, the fixed row whose tray
// is v & 0xFF is copied with attrib = v & ~0xFF and status 1, its bin code replaced by the "XL" or
// "PS" code when `driverFeature` carries one of those bits. Ended by a zero record. Returns the
// number of trays.
int FillTrayFromINF(DWORD driverFeature, LPCWSTR list, std::span<TRAYINFO> out,
                    std::span<const TRAYINFO> fixed);

// Builds the printer's media table from the media list: for each number v, the fixed row whose
// media is v & 0xFF, with attrib = v & ~0xFF and status 1. Ended by a zero record. Returns the
// number of media types.
int FillMediatypeFromINF(LPCWSTR list, std::span<MEDIAINFO> out);

// The last user-defined paper size of the printer ("Custom width" / "Custom height", 0.1 mm,
// defaults 1100 x 1500) in 0.01 mm, for the PaperWidth and PaperLength of the custom row.
// Returns FALSE only when an output is null.
BOOL MISC_ReadCustomPaper(HANDLE hPrinter, LONG* width, LONG* length);

namespace nx {

// The three readers fed from the printer's data (the list values are read with at most 260
// characters). Return the number of rows, as the readers do.
int read_printer_paper_table(HANDLE hPrinter, DWORD driverFeature, std::span<PAPERFORMAT> out);
int read_printer_tray_table(HANDLE hPrinter, DWORD driverFeature, std::span<TRAYINFO> out);
int read_printer_media_table(HANDLE hPrinter, std::span<MEDIAINFO> out);

}  // namespace nx
