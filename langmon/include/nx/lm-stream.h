// The job stream parser and write buffering of the language monitor.
//
// For USB, TCP/IP and NUL ports (and with status simulation on) WritePort collects the job data in
// a 10 MiB buffer, recognises the elements of the job stream (the PJL job header, each page record,
// the PJL end of job, the capability query command) and forwards the stream one element at a time,
// in packets of at most 4096 bytes that never cross the end of a page block, taking the status
// step before each element. The state lives in one object per process (the document gate keeps a
// second document out), and recognition looks only at the buffered bytes, so the result does not
// depend on how the spooler cuts the stream into WritePort calls.
#pragma once

#include <cstdint>

#include "nx/langmon.h"
#include "nx/wintypes.h"

// ---- stream states (g_JobState) ----
inline constexpr DWORD START_JOB_CMD = 32;          // document start; job header recognised
inline constexpr DWORD RASTER_IMAGE_CMD = 12;       // a page record recognised
inline constexpr DWORD RASTER_IMAGE_DATA_CMD = 13;  // a page block (or its first part) forwarded
inline constexpr DWORD END_JOB_CMD = 33;            // end of job recognised
inline constexpr DWORD DONE_JOB_CMD = 35;           // the end-of-job block forwarded
inline constexpr DWORD Capability_CMD = 34;         // capability query command recognised

// ---- stream flags (g_StreamFlags) ----
inline constexpr DWORD kStreamHeaderSeen = 0x1;
inline constexpr DWORD kStreamEndSeen = 0x2;
inline constexpr DWORD kStreamPageSeen = 0x4;

inline constexpr DWORD kTempBufferSize = 10485760;  // bytes
inline constexpr DWORD kMaxPacket = 4096;           // bytes per port write

// Window message numbers of the status monitor.
inline constexpr DWORD WM_SM_EXIT = 1026;
inline constexpr DWORD WM_SM_PSTATUS = 1027;
inline constexpr DWORD WM_LM_ALIVE = 1028;

// The process-wide job state, reset at every document start unless noted.
struct LmJobState {
  // The buffered bytes: g_cpbIndex of them, beginning here.
  BYTE* data() const { return buffer + start; }

  // --- the temporary buffer ---
  BYTE* buffer = nullptr;           // buffer_size bytes from MemAlloc, zero-filled; null outside a document
  DWORD buffer_size = 0;            // bytes; kTempBufferSize (tests may choose less)
  DWORD start = 0;                  // offset of the first buffered byte: forwarded blocks are dropped
                                    // by moving it, and the rest moves down once per WritePort call,
                                    // when new data needs the room, not after every block
  DWORD g_cpbIndex = 0;             // bytes buffered, not yet forwarded
  DWORD g_pIndex = 0;               // bytes of the recognised block at the start of the buffer; 0 = none
  std::uint64_t g_PageDataLen = 0;  // bytes of the current page block still to forward; 0 outside a
                                    // page (64 bits: a page block of 4 GiB plus its header never wraps)

  // --- the stream ---
  DWORD g_JobState = 0;     // START_JOB_CMD ... (0 after the document end)
  DWORD g_StreamFlags = 0;  // kStream* bits
  LONG g_PageCount = 0;     // page records recognised in this document
  BYTE g_PaperId = 0;       // printer paper code of the current page
  BYTE g_CurTray = 0;       // printer tray of the job (from the first page)

  // --- from the job header ---
  BOOL g_IsDuplexJob = FALSE;    // "DUPLEX=ON"
  BOOL g_IsAutoSelect = FALSE;   // "@PJL SET AUTOSELECT=ON"
  BOOL g_IsSecurityJob = FALSE;  // "TYPE=STOREPRN"; also cleared at document end
  WCHAR g_JobName[260] = {};     // JOBNAME value, terminated
  bool encrypted_pages = false;  // "@PJL SET ENCRYPTION = SSL": page data is length-prefixed ciphertext
  bool fax_job = false;          // "@PJL JOB TYPE =PCFAX": a fax header never announces encryption

  // --- the end of the job ---
  BOOL g_JobDone = FALSE;         // the last element forwarded closed the job
  BOOL g_NeedCancel = FALSE;      // the document ended before the job was done; not reset at start
  BOOL g_FwCancel = FALSE;        // the printer reported the job cancelled
  bool queued_jobs_sent = false;  // the queued-jobs block went out in this document

  // --- the printer's status during the job (also cleared at the document end) ---
  BOOL g_StoreRenameShown = FALSE;    // the printer said it renamed the stored job
  BOOL g_StoreRenamePending = FALSE;  // ... and the rename is repeated until Continue
  DWORD g_MismatchTick = 0;           // ms tick a lone paper mismatch began; 0 = none running
  WCHAR g_Sec_JobName[260] = {};      // the printer's name for the stored job, terminated
  DWORD undelivered = 0;              // bytes of the document that never reached the port (set by the
                                      // document end; a cancelled job's held-back bytes do not count)
};

// ---- the write path ----
// Forwards every recognised element; TRUE when something went out, nothing was recognisable yet or
// the status step holds the element; FALSE when a port write failed before anything went out.
BOOL LM_ParseAndWrite(PortEntry* pPort);
// Recognises the block at the start of the buffer: sets g_pIndex, g_JobState and the page values.
BOOL LM_ParseCommandEx(LmJobState& job);
// Reads the options of the job header `text` (the header block, `length` bytes).
void LM_ParsePJL(LmJobState& job, const BYTE* text, DWORD length);
// Writes the queued-jobs block (UEL, "@PJL SET SPOOLERJOB = %03d", UEL); always TRUE.
BOOL LM_WriteExtraInfo(PortEntry* pPort);
// One port write; TRUE when at least `size` bytes were taken (a size of 0 writes nothing).
BOOL LM_WritePortNoAlignment(PortEntry* pPort, const BYTE* pData, DWORD size, DWORD* pcbWritten);

// ---- the spooler's view of the current job ----
BOOL LM_GetJobStatus(DWORD* pStatus);
BOOL LM_IsJobCancel();
BOOL LM_IsJobRestart();

namespace nx::langmon {

// The process-wide job state.
LmJobState& job_state();

// The pause the write path takes between polls (Sleep). Tests and the fuzz target hand in one that
// does not wait; nullptr restores Sleep.
using Pause = void (*)(DWORD milliseconds);
void set_pause(Pause pause);
void pause(DWORD milliseconds);

// Size of the buffer the next document allocates (kTempBufferSize by default; 0 restores it).
// Lets tests reach the full-buffer cases without 10 MiB of data.
void set_buffer_size(DWORD bytes);

}  // namespace nx::langmon
