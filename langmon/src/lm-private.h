// Shared parts of the language monitor's sources: the process-wide values of the frame, the
// critical section, and the status step and status-monitor signals the write path calls.
#pragma once

#include <atomic>
#include <cstdio>

#include "nx/langmon.h"
#include "nx/lm-status.h"
#include "nx/lm-stream.h"
#include "nx/sync.h"
#include "nx/wintypes.h"

namespace nx::langmon {

// Values that exist once per process. Written by the document start and read by the write path of
// the same document; the document gate keeps a second document out meanwhile. The gate itself is
// the only value two documents touch at once.
struct MonitorState {
  DWORD PortType = USB_PORT;         // of the current document
  INT LMSimulate = 0;                // "LMSimulate" of section "Debug" of the shared status file
  std::FILE* capture = nullptr;      // debug capture of every block written to the port, or null
  WCHAR printer_name[260] = {};      // printer of the current document
  DWORD job_id = 0;                  // spooler job id of the current document
  WCHAR status_file[MAX_PATH] = {};  // the shared status file
  WCHAR last_status[260] = {};       // the status code list sent last
  std::atomic<bool> gate{false};     // the document gate
};

MonitorState& monitor_state();

// Guards the port list and every port's job list.
CRITICAL_SECTION* lock();

// The buffer size the next document allocates (set_buffer_size).
DWORD next_buffer_size();

// Whether WritePort of the current document parses the stream (USB, IP and NUL ports, or status
// simulation) rather than passing it through.
bool parses_stream();

// Forwards `size` bytes from the start of the buffer in packets of at most kMaxPacket bytes, as
// they are (a raw job's bytes, or what is left at the document end); the bytes are then removed
// from the buffer. Returns the number forwarded.
DWORD forward_raw(PortEntry* pPort, DWORD size);

// Whether the spooler marks the current job deleting or restarting (one status read).
bool job_stopped();

// One port write of a query to the printer (as LM_WritePortNoAlignment, but never captured: the
// capture file holds the job). TRUE when all `size` bytes were taken.
BOOL write_query(PortEntry* pPort, const BYTE* pData, DWORD size);

// Appends forwarded bytes to the debug capture file when it is open.
void capture(const BYTE* data, DWORD size);

// ---- the document's keys in the shared status file ----
void write_job_start_keys();
void write_job_end_keys(bool cancel_block_sent);

}  // namespace nx::langmon

// ---- the status monitor signals ----
// Hands a status code list to the status monitor with a message number; TRUE.
BOOL LM_CallSM(DWORD message, LPCWSTR statusText);
// Tells the status monitor that no error is pending; TRUE.
BOOL LM_CloseSM();
