// Helpers shared by the page image steps (not part of the module's interface).
#pragma once

#include "nx/pagejob.h"
#include "nx/wintypes.h"

namespace nx {

// The printable size of the page's paper in pixels, at 600 dpi when the printer prints 1200 as
// 600 and at the job's resolution otherwise, width and height as the paper lies (not exchanged
// for the orientation). Long paper and fax pages have no margin, as in the page format the page
// was drawn on: measuring them with the page margin would make every such page look larger than
// its paper and cut its right and bottom edges off.
void band_paper_size(const PageJob& job, LONG* width, LONG* height);

}  // namespace nx
