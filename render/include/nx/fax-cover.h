// The fax job's cover page image: asked from the status monitor at the start of the document.
#pragma once

#include "nx/pdev.h"

namespace nx {

// For a fax job with a cover page (enableCoverPage 1) or a sender line on every page (2): writes
// what the status monitor draws for ("DataForSM" of "str.ini") and has it make the bitmap, which
// becomes the job's watermark image. False when there is nothing to make or it was not made; the
// job then goes without it.
bool make_fax_cover_image(PDEV* lpDevice);

}  // namespace nx
