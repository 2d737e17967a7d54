// Paper arithmetic shared by the render driver and the user-interface driver: the fit-to-paper
// scale and the 90-degree rotation rule. The paper list lookup Lib_LocatePaperFormatIdx lives with
// the paper tables (nx/paper-tables.h).
#pragma once

#include <span>

#include "nx/paper-tables.h"
#include "nx/wintypes.h"

// Scale in 1/1000 that fits a page of paper `srcCode` (N pages per sheet) onto paper
// `targetCode`; custom codes 0 and 256 use customWidth x customLength (0.1 mm). hPrinter is read
// only for the developer margin override.
WORD Lib_CalculatePaperResizeScale(std::span<const PAPERFORMAT> paperList, DWORD ScaleOption,
                                   DWORD BookletMode, DWORD N, int srcCode, LONG customWidth,
                                   LONG customLength, int targetCode, HANDLE hPrinter, DWORD DriverFeature);

// Whether the page image is turned by 90 degrees for this feed direction, orientation and N-up.
BOOL Lib_IsNeedRotate(int feeding, int orientation, DWORD N);
