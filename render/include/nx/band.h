// Page processing of one page job: scaling, halftoning, cropping, placement, watermark, N-up
// composition or booklet storage, then printer polarity, rotation, mirror and black-dot count.
#pragma once

#include "nx/pagejob.h"
#include "nx/wintypes.h"

// Turns the page's bitmap into the 1-bit page on the paper; sets the record's ContinueProc mark
// when the page is to be sent now.
BOOL Band_PrintOneBandProc(PageJob* lpJob);
// Printer polarity, rotation, mirror and 180-degree turns of a page that is to be sent.
BOOL Band_EnhanceProc(PageJob* lpJob);
