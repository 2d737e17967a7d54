// The printer's status between the elements of a job: the status step before each element, the
// status and capability exchanges with the printer, the conversion of the status record into the
// status code list, and the checks that decide which codes concern the element about to go out.
//
// The status code list is a UTF-16 text of tokens: a message code written "%4d|" (right-aligned
// in four columns, then "|"), or a stored-job name token "StoreName|<name>|". At most 259
// characters. The error count that travels with it is the number of code tokens.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "nx/langmon.h"
#include "nx/wintypes.h"

// ---- message codes reported by the monitor ----
inline constexpr DWORD N_STATUS_COVER_OPEN = 5;
inline constexpr DWORD N_STATUS_NO_CARTRIDGE = 6;
inline constexpr DWORD N_STATUS_PAPER_MISMATCH = 35;
inline constexpr DWORD N_STATUS_BUSY_CHANNEL = 112;
inline constexpr DWORD N_STATUS_JOB_CANCELED = 117;
inline constexpr DWORD N_STATUS_MFP_ERROR = 256;
inline constexpr DWORD N_STATUS_DUPLEX_MODULE_ERROR = 257;
inline constexpr DWORD N_STATUS_PRINTER_MODULE_ERROR = 258;
inline constexpr DWORD N_STATUS_NO_FUSER = 259;
inline constexpr DWORD N_STATUS_PAPER_JAM_FRONT_COVER = 260;
inline constexpr DWORD N_STATUS_PAPER_JAM_REAR_COVER = 261;
inline constexpr DWORD N_STATUS_PAPER_JAM_DUPLEX_GUIDE = 262;
inline constexpr DWORD N_STATUS_PAPER_JAM_DUPLEX_REAR = 263;
inline constexpr DWORD N_STATUS_PAPER_JAM_DUPLEX_UNDER = 264;
inline constexpr DWORD N_STATUS_REAR_COVER_OPEN = 265;
inline constexpr DWORD N_STATUS_DUPLEX_REAR_COVER_OPEN = 266;
inline constexpr DWORD N_STATUS_MAMUAL_TRAY_OPEN = 267;
inline constexpr DWORD N_STATUS_MAIN_TRAY_OPEN = 268;
inline constexpr DWORD N_STATUS_PAPER_EMPTY_MAMUAL_TRAY = 269;
inline constexpr DWORD N_STATUS_PAPER_EMPTY_MAIN_TRAY = 270;
inline constexpr DWORD N_STATUS_MAIN_UNIT = 272;
inline constexpr DWORD N_STATUS_TRANSFER_ROLLER = 273;
inline constexpr DWORD N_STATUS_FEED_ROLLER = 274;
inline constexpr DWORD N_STATUS_STORE_FULL = 275;
inline constexpr DWORD N_STATUS_STORE_FAIL = 276;
inline constexpr DWORD N_STATUS_STORE_RENAME = 277;
inline constexpr DWORD N_STATUS_SECOND_TRAY_OPEN = 278;
inline constexpr DWORD N_STATUS_PAPER_EMPTY_SECOND_TRAY = 279;
inline constexpr DWORD N_STATUS_MFP_PAPER_MISMATCH = 282;
inline constexpr DWORD N_STATUS_PAPER_JAM_INSIDE = 283;  // jam positions 9 and 11
inline constexpr DWORD N_STATUS_NO_SORTER = 284;
inline constexpr DWORD N_STATUS_NO_COLLECTOR = 285;
inline constexpr DWORD N_STATUS_CATEGORY_25 = 292;
inline constexpr DWORD N_STATUS_CATEGORY_26 = 293;
inline constexpr DWORD eFW_UNKNOW_ERROR = 65535;

// The codes of conditions in the printer's hardware, removed as a group where they do not concern
// the element about to go out.
inline constexpr DWORD kHardwareCodes[] = {257, 258, 6,   259, 260, 261, 262, 263, 264, 35,  5,   265, 266,
                                           267, 268, 278, 269, 270, 279, 136, 135, 271, 272, 273, 274, 282};

inline constexpr std::size_t kStatusTextChars = 260;  // status code list, with its terminator
inline constexpr DWORD kMismatchGraceMs = 30000;      // a lone paper mismatch holds the job this long

// ---- the tray tables: what the printer last said about its trays ----
// Process-wide and kept across documents; refreshed by every status record. Index 0 is the
// manual tray, 1 the main tray (tray 1), 2 the second tray (tray 2).
inline constexpr int kStatusTrays = 5;
struct LmTrayState {
  LONG TrayPaper[kStatusTrays] = {};     // printer paper code loaded
  LONG TrayQuantity[kStatusTrays] = {};  // non-zero: paper present
  LONG TrayOpen[kStatusTrays] = {};      // non-zero: the tray is open
  INT TrayCount = 0;                     // one more than the last tray the paper was reported for
  WORD g_FwTray = 255;                   // tray the firmware wants; 255 = no wish
  WORD g_FwPaper = 128;                  // paper the firmware wants with g_FwTray
};

// ---- the status step ----
// TRUE when the pending element may be forwarded.
BOOL LM_UpdateDeviceStatus(PortEntry* pPort);
// TRUE once after the user pressed Continue ("ContinuePrint" in the shared status file).
BOOL LM_NeedContinueJob();

// ---- the exchanges ----
// Sends the status query and reads the reply into `pRecord` (kStatusReplyMax + 1 bytes: the reply
// is followed by a zero byte). TRUE with a record (possibly empty), FALSE after three failures.
BOOL LM_QueryStatus(PortEntry* pPort, BYTE* pRecord, DWORD* pcbRecord);
// Sends the capability query and reads the reply into `pRecord` (kCapabilityReplyMax bytes).
BOOL LM_QueryCapabilityInfo(PortEntry* pPort, BYTE* pRecord, DWORD* pcbRecord);

// ---- the records ----
// Walks a status record into the status code list `pStatus` (kStatusTextChars) and applies the
// checks of the current stream state. Returns the number of codes in the list.
INT LM_ParseStatus(const BYTE* pRecord, DWORD cbRecord, LPWSTR pStatus);
// Element `index` of an entry (see nx/status-record.h); 0 for anything outside the record.
LONG GetStatusValue(const BYTE* pRecord, DWORD cbRecord, SHORT type, SHORT count, SHORT valueOrOffset,
                    INT index);
// Writes a capability record into the section "Printer Capability" of the shared status file.
BOOL LM_ParseCapability(const BYTE* pRecord, DWORD cbRecord);

// ---- conversion and checks ----
// The message code of one element of a status entry; TRUE when one is reported.
BOOL ConvertStatus(INT category, INT index, LONG value, DWORD* pCode);
// Picks the tray the job is fed from when the job asked for automatic selection.
void LM_AutoSelectErrCheck();
// Adds the codes of the current tray's state (open, empty, other paper).
void LM_ExceptionErrCheck(LPWSTR pStatus, INT* pCount);
// Takes back a paper mismatch where the tray's paper is the job's fed the other way, an empty or
// open tray already says what is wrong, and drops the hardware codes of a stored job.
void LM_ErrConflictCheck(LPWSTR pStatus, INT* pCount);
// Releases a lone paper mismatch after kMismatchGraceMs.
void LM_MismatchTickCount(LPWSTR pStatus, INT* pCount);
// Removes every token of `code`; the count goes down once per token removed.
void LM_RemoveErrCode(LPWSTR pStatus, INT* pCount, DWORD code);
// Whether the list holds a token of `code`.
BOOL LM_FindErrCode(LPCWSTR pStatus, DWORD code = N_STATUS_PAPER_MISMATCH);

namespace nx::langmon {

LmTrayState& tray_state();

// The millisecond tick the mismatch grace period counts with (GetTickCount). Tests hand in a
// clock of their own; nullptr restores GetTickCount.
using TickSource = DWORD (*)();
void set_tick_source(TickSource source);
DWORD tick_count();

// Appends the token of `code` ("%4d|"); false when the list has no room for it.
bool append_code(LPWSTR pStatus, DWORD code);
// The number of code tokens in a list.
INT count_codes(LPCWSTR pStatus);

// Hands the status of one status step over: the status monitor signals (when the text changed)
// and the last-status file.
void hand_over_status(LPCWSTR pStatus, INT errors, bool held);
// The document ended: the last-status file no longer shows a held job (the printer's last codes
// stay, as the printer's last word).
void note_document_end();

}  // namespace nx::langmon
