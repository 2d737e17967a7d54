// Reading the stored capability items back into what the drivers offer: the printer feature mask
// and the offered marks of the paper, media and tray tables. With no stored values the tables'
// marks are left as they are.
#pragma once

#include <span>

#include "nx/paper-tables.h"
#include "nx/wintypes.h"

// The 16-bit printer feature mask from "FEATURE" ("PrinterFeature"); 0 without values.
WORD GetFeatureCapability(HANDLE hPrinter);
// A paper entry is offered when "PAPER" holds its paper_type with the feed bit clear or set.
void GetPaperCapability(HANDLE hPrinter, std::span<PAPERFORMAT> paperTable);
// A media entry is offered exactly when "MEDIATYPE" holds its printer media code.
void GetMediaCapability(HANDLE hPrinter, std::span<MEDIAINFO> mediaTable);
// Tray entries 0 to 6 are available exactly when their position is at most the first "TRAY"
// value (entry 0 always).
void GetTrayCapability(HANDLE hPrinter, std::span<TRAYINFO> trayTable);
// The first "PPM" value, or 0.
LONG GetPPMCapability(HANDLE hPrinter);
