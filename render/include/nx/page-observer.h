// An optional observer of the page hand-off: a host program (a test, a diagnostic tool) that
// defines the function below sees every page job record at the moment the page leaves band
// accumulation, with its bitmap, before any page processing.
//
// The driver only declares the function weakly: in a process that does not define it (every
// ordinary host) the call is skipped, and the module exports nothing for it. A host that loads
// renderdrv.so must export the function (link with -rdynamic) for the module to find it.
#pragma once

#include "nx/pagejob.h"

extern "C" __attribute__((weak, visibility("default"))) void nx_render_page_observer(const PageJob* lpJob);

namespace nx {
// Tells the observer, when there is one, about a page job handed to the page processing.
inline void notify_page_handoff(const PageJob* lpJob) {
  if (nx_render_page_observer != nullptr) nx_render_page_observer(lpJob);
}
}  // namespace nx
