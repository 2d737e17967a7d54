// The process-wide job state and the pauses of the write path.
#include <atomic>

#include "lm-private.h"
#include "nx/sync.h"

namespace nx::langmon {
namespace {

std::atomic<Pause> g_pause{nullptr};
std::atomic<DWORD> g_buffer_size{kTempBufferSize};

}  // namespace

LmJobState& job_state() {
  static LmJobState state;
  return state;
}

void set_pause(Pause p) {
  g_pause.store(p);
}

// A function set through set_pause replaces Sleep for every wait of the write path; storing null
// restores Sleep.
void pause(DWORD milliseconds) {
  if (Pause p = g_pause.load()) {
    p(milliseconds);
  } else {
    Sleep(milliseconds);
  }
}

void set_buffer_size(DWORD bytes) {
  // Zero restores kTempBufferSize; the size takes effect only when PL_StartDocPort allocates the
  // next document's buffer.
  g_buffer_size.store(bytes == 0 ? kTempBufferSize : bytes);
}

DWORD next_buffer_size() {
  return g_buffer_size.load();
}

// Other port types skip buffering and parsing in PL_WritePort.
bool parses_stream() {
  const auto& m = monitor_state();
  return m.PortType == USB_PORT || m.PortType == IP_PORT || m.PortType == NUL_PORT || m.LMSimulate != 0;
}

}  // namespace nx::langmon
