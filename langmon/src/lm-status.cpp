// The status step and the signals to the status monitor, as seen by the frame and the write path.
//
// The status exchange with the printer and the shared-status-file signalling arrive with their own
// module. Until then every step lets the element pass and every signal is dropped: the frame and
// the write path call them at exactly the points where the real ones will run, so that module only
// replaces this file.
#include "lm-private.h"
#include "nx/dbglog.h"

// The status exchange arrives with its own module: until then no element is held back.
BOOL LM_UpdateDeviceStatus(PortEntry* /*pPort*/) {
  return TRUE;
}

// The status file signals arrive with their own module: until then nothing is written.
BOOL LM_CallSM(DWORD /*message*/, LPCWSTR /*statusText*/) {
  return TRUE;
}

// The status file signals arrive with their own module: until then nothing is written.
BOOL LM_CloseSM() {
  return TRUE;
}

namespace nx::langmon {

// The job-start keys ("Job Information", "Printer Information") arrive with the status file module.
void write_job_start_keys() {}

// The job-end keys and the final signals arrive with the status file module.
void write_job_end_keys(bool /*cancel_block_sent*/) {}

}  // namespace nx::langmon
