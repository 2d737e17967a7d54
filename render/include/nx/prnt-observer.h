// An optional observer of page compression: a host program (a test, a diagnostic tool) that
// defines the function below sees every page bitmap exactly as it goes to the page record — after
// the page processing, toner saving and data-pattern marking, before 2-bit expansion and the
// corner checksum marks — so that a decoded job stream can be compared with it bit for bit.
//
// Declared weakly like the page hand-off observer (nx/page-observer.h): in a process that does not
// define it the call is skipped; a host that loads renderdrv.so must export it (-rdynamic).
#pragma once

#include "nx/pagejob.h"
#include "nx/wintypes.h"

extern "C" __attribute__((weak, visibility("default"))) void nx_render_record_observer(
    const PageJob* lpJob, const BYTE* bits, LONG width, LONG height, LONG lineBytes);

namespace nx {
inline void notify_record_bitmap(const PageJob* lpJob, const BYTE* bits, LONG width, LONG height,
                                 LONG lineBytes) {
  if (nx_render_record_observer != nullptr) nx_render_record_observer(lpJob, bits, width, height, lineBytes);
}
}  // namespace nx
