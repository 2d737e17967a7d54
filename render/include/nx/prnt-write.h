// Writing the job stream: the retrying write loop to the printer, appending to a file, and the job
// totals every written byte counts into.
#pragma once

#include <span>
#include <string_view>

#include "nx/pdev.h"
#include "nx/wintypes.h"

// Writes `length` bytes with the engine's printer write call, advancing by what each call took,
// until all are written. A failed call (or one that takes no bytes) is retried after 500 ms; the
// sixth consecutive one gives up. A job the spooler reports cancelled is not retried. *written gets
// the bytes written.
BOOL ENGWRITEPRINTER(HANDLE hPrinter, const BYTE* data, DWORD length, DWORD* written);

// Appends `length` bytes to the file (created 0600 when missing).
BOOL Prnt_WriteFile(LPCWSTR fileName, const BYTE* data, DWORD length);

namespace nx {

// A test seam: the printer write call and the pause between retries. Not thread-safe against
// writes in progress; set it before a job and restore it (nullptr) afterwards.
using PrinterWriteFn = BOOL (*)(HANDLE hPrinter, LPVOID data, DWORD length, LPDWORD written);
using RetryPauseFn = void (*)(DWORD milliseconds);
void set_output_write_seam(PrinterWriteFn write, RetryPauseFn pause);

inline constexpr DWORD kWriteRetryPauseMs = 500;
inline constexpr int kWriteMaxFailures = 6;

// Where the job's bytes go: the dispatch file with the fake-printer feature, else the printer
// through the engine's handle. On success every byte is added to JobChecksum and the length to
// JobSize (`count` false leaves the totals alone). *written gets what reached the printer.
[[nodiscard]] bool write_job_bytes(PDEV* lpDevice, std::span<const BYTE> data, bool count, DWORD* written);

// The 32-bit wrapping sum of the bytes.
DWORD job_checksum_of(std::span<const BYTE> data);

// Logs the last (up to) 16 bytes of a written block in hex.
void log_tail_hex(const char* function, std::span<const BYTE> data);

// The pay-print dump copy "<dump name><suffix>" of a written block (only with the pay-print feature
// and a dump name); failures are logged, never fatal.
void write_pay_print_dump(const PDEV* lpDevice, std::string_view suffix, std::span<const BYTE> data);
// The pay-print dump copy "<dump name>-<n>" of a written page record, n the job's running dump
// number (from 0, advanced by every record copied).
void write_pay_print_record(PDEV* lpDevice, std::span<const BYTE> record);

}  // namespace nx
