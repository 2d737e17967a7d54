// The signals to the status monitor through the shared status file, as seen by the status step,
// the frame and the write path.
//
// The shared-status-file signalling arrives with its own module. Until then every signal is
// dropped: the callers call these at exactly the points where the real ones will run, so that
// module only replaces this file. What the printer said meanwhile is kept in the last-status file
// (lm-handover.cpp).
#include "lm-private.h"
#include "nx/dbglog.h"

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
