// The steps of Enable_FillDevData, split by what they derive; private to the enable module.
#pragma once

#include "nx/pdev.h"
#include "nx/wintypes.h"

namespace nx {
// DriverFeature, PrinterFeature, the driver class, the printer's port and paper list.
void fill_printer_values(HANDLE hPrinter, PDEV* lpDevice);
// Identity, resolution, halftone, the validated settings record, the surface type, threads and
// compression.
void fill_settings_values(HANDLE hPrinter, PDEV* lpDevice, const DEVMODEW* pdmIn, LPCWSTR printerName);
// Paper, N-up, duplex, booklet, watermark, secure print, copies, trays, the page format and the
// output order.
void fill_job_values(HANDLE hPrinter, PDEV* lpDevice);
}  // namespace nx
