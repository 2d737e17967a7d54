// The spooler substitute: printers, their printer data, and jobs.
//
// All state lives in files under the root's spool/ folder so that every process (the command-line
// host, the status monitor, a later daemon) sees one process's change at once. Stores are replaced
// atomically (write a temporary file, rename) under an flock, so two processes writing at the
// same time never lose a write.
//
// Windows behaviours honoured: printer and value names are case-insensitive; GetPrinterData
// succeeds into a larger buffer (filling only the stored bytes) and fails with ERROR_MORE_DATA
// and the needed size into a smaller one; a missing value is ERROR_FILE_NOT_FOUND; deleting a job
// sets JOB_STATUS_DELETING, which any process reading the job sees at once.
// Not honoured: security descriptors, print processors, separator pages, job priorities.
#pragma once

#include "nx/wintypes.h"

struct PRINTER_DEFAULTS {
  LPWSTR pDatatype;
  void* pDevMode;
  DWORD DesiredAccess;
};

inline constexpr DWORD PRINTER_ACCESS_USE = 0x00000008;
inline constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x00000004;
inline constexpr DWORD PRINTER_ALL_ACCESS = 0x000F000C;

struct PRINTER_INFO_2 {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  void* pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};

inline constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
inline constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;
inline constexpr DWORD PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x00000400;
inline constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_BIDI = 0x00000800;

inline constexpr DWORD PRINTER_CONTROL_SET_STATUS = 4;
inline constexpr DWORD PRINTER_STATUS_ERROR = 0x00000002;
inline constexpr DWORD PRINTER_STATUS_PAPER_JAM = 0x00000008;
inline constexpr DWORD PRINTER_STATUS_PAPER_OUT = 0x00000010;
inline constexpr DWORD PRINTER_STATUS_PAPER_PROBLEM = 0x00000040;
inline constexpr DWORD PRINTER_STATUS_OFFLINE = 0x00000080;
inline constexpr DWORD PRINTER_STATUS_BUSY = 0x00000200;
inline constexpr DWORD PRINTER_STATUS_PRINTING = 0x00000400;
inline constexpr DWORD PRINTER_STATUS_WARMING_UP = 0x00010000;
inline constexpr DWORD PRINTER_STATUS_TONER_LOW = 0x00020000;
inline constexpr DWORD PRINTER_STATUS_NO_TONER = 0x00040000;
inline constexpr DWORD PRINTER_STATUS_USER_INTERVENTION = 0x00100000;
inline constexpr DWORD PRINTER_STATUS_DOOR_OPEN = 0x00400000;

struct JOB_INFO_1 {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
};

inline constexpr DWORD JOB_STATUS_PAUSED = 0x00000001;
inline constexpr DWORD JOB_STATUS_ERROR = 0x00000002;
inline constexpr DWORD JOB_STATUS_DELETING = 0x00000004;
inline constexpr DWORD JOB_STATUS_SPOOLING = 0x00000008;
inline constexpr DWORD JOB_STATUS_PRINTING = 0x00000010;
inline constexpr DWORD JOB_STATUS_PRINTED = 0x00000080;
inline constexpr DWORD JOB_STATUS_DELETED = 0x00000100;
inline constexpr DWORD JOB_STATUS_COMPLETE = 0x00001000;
inline constexpr DWORD JOB_STATUS_RESTART = 0x00000800;

inline constexpr DWORD JOB_CONTROL_PAUSE = 1;
inline constexpr DWORD JOB_CONTROL_RESUME = 2;
inline constexpr DWORD JOB_CONTROL_CANCEL = 3;
inline constexpr DWORD JOB_CONTROL_RESTART = 4;
inline constexpr DWORD JOB_CONTROL_DELETE = 5;
inline constexpr DWORD JOB_CONTROL_SENT_TO_PRINTER = 6;
inline constexpr DWORD JOB_CONTROL_LAST_PAGE_EJECTED = 7;

struct DOC_INFO_1 {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
};

inline constexpr DWORD ERROR_PRINTER_ALREADY_EXISTS = 1802;
inline constexpr DWORD ERROR_INVALID_PRINTER_STATE = 1906;
inline constexpr DWORD ERROR_SPL_NO_STARTDOC = 3004;

// Printers.
// Unknown names (and ",XcvPort ..." names, which have no port monitor yet) fail with
// ERROR_INVALID_PRINTER_NAME. Rights follow the files: a handle may write printer data and
// status when the printer's folder is writable by this process (so the render driver's handle
// can keep its own values, as it must); asking for PRINTER_ACCESS_ADMINISTER or
// PRINTER_ALL_ACCESS on a printer this process cannot write fails with ERROR_ACCESS_DENIED.
BOOL OpenPrinter(LPCWSTR pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTS* pDefault);
BOOL ClosePrinter(HANDLE hPrinter);
// Level 2 only. pcbNeeded gets the size; a too-small buffer fails with ERROR_INSUFFICIENT_BUFFER.
BOOL GetPrinter(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded);
// Level 0 with PRINTER_CONTROL_SET_STATUS: the pointer argument itself carries the status word,
// reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(status)), so 0 (nullptr) clears it; the new
// status is what every process then reads in PRINTER_INFO_2.Status. Level 7 is accepted and
// does nothing (there is no directory service to publish to).
BOOL SetPrinter(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD Command);

// Printer data. Results are Windows error codes (ERROR_SUCCESS on success); a failure also sets
// the last error. *pType and *pcbNeeded are set whenever the value exists. The keyed forms
// store "key\\value" (so key "PrinterDriverData" is the plain printer data). A damaged store gives
// ERROR_FILE_CORRUPT (kept as data.kv.damaged; nx::last_store_error() says more).
DWORD GetPrinterData(HANDLE hPrinter, LPCWSTR pValueName, DWORD* pType, BYTE* pData, DWORD nSize,
                     DWORD* pcbNeeded);
DWORD SetPrinterData(HANDLE hPrinter, LPCWSTR pValueName, DWORD Type, const BYTE* pData, DWORD cbData);
DWORD GetPrinterDataEx(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD* pType, BYTE* pData,
                       DWORD nSize, DWORD* pcbNeeded);
DWORD SetPrinterDataEx(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, const BYTE* pData,
                       DWORD cbData);
DWORD DeletePrinterData(HANDLE hPrinter, LPCWSTR pValueName);

// Jobs. GetJob and EnumJobs take level 1 only (JOB_INFO_1, strings packed after the records,
// too small a buffer fails with ERROR_INSUFFICIENT_BUFFER and *pcbNeeded). SetJob takes level 0
// commands: DELETE and CANCEL set JOB_STATUS_DELETING (a job nobody is spooling any more is
// removed at once), RESTART sets JOB_STATUS_RESTART, PAUSE/RESUME set/clear JOB_STATUS_PAUSED,
// LAST_PAGE_EJECTED sets JOB_STATUS_PRINTED, SENT_TO_PRINTER is accepted. A job id of another
// printer is ERROR_INVALID_PARAMETER.
BOOL GetJob(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD cbBuf, DWORD* pcbNeeded);
BOOL SetJob(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD Command);
BOOL EnumJobs(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, BYTE* pJob, DWORD cbBuf,
              DWORD* pcbNeeded, DWORD* pcReturned);

// Job submission: returns the job id, 0 on failure.
DWORD StartDocPrinter(HANDLE hPrinter, DWORD Level, const DOC_INFO_1* pDocInfo);
BOOL StartPagePrinter(HANDLE hPrinter);
BOOL EndPagePrinter(HANDLE hPrinter);
// Appends to the job opened on this handle. Fails (ERROR_PRINT_CANCELLED) once the job is deleting.
BOOL WritePrinter(HANDLE hPrinter, LPCVOID pBuf, DWORD cbBuf, DWORD* pcWritten);
// Ends the job and despools it in this process (nx/spool-admin.h). FALSE with
// ERROR_PRINT_CANCELLED when the job was deleted meanwhile, or with the despooler's error.
BOOL EndDocPrinter(HANDLE hPrinter);
// Drops the job opened on this handle and its data. ClosePrinter does the same for a job that
// was never ended, so an unfinished job is never printed.
BOOL AbortPrinter(HANDLE hPrinter);
