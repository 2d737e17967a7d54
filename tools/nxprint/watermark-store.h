// A printer's watermark store as the command line sees it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nx/wm-store.h"

namespace nx::cli {

struct PrinterWatermarks {
  std::u16string ini;               // the store (printer data "wmIniFile"); empty: the printer has none
  std::u16string app;               // printer data "wmAppName"
  DWORD feature = 0;                // DriverFeature
  std::vector<WMITEM> text, image;  // list entries 1.. in use, in store order
};

// Reads both lists of the printer's store. False with `error` when the printer cannot be opened.
bool read_printer_watermarks(const std::u16string& printer, PrinterWatermarks& out, std::string& error);

// The settings assignments (wmName, wmString, WMBGEnable) that choose the watermark `name` of the
// printer's store: text watermarks first, then images. False with `error` naming the watermarks
// there are when it has none of that name.
bool watermark_assignments(const std::u16string& printer, const std::string& name,
                           std::vector<std::string>& sets, std::string& error);

}  // namespace nx::cli
