// The job's watermark image, made at the start of the document for the page size.
#pragma once

#include "nx/pdev.h"
#include "nx/wintypes.h"

// Makes the watermark image `fileName` of width x height pixels for this job (text or image
// watermark) and keeps it in the context's watermark image memory.
BOOL WM_CreateWMFile(LPCWSTR fileName, LONG width, LONG height, PDEV* lpDevice, BOOL textWatermark);
