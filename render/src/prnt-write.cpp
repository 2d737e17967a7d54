// The write path of the job stream: the retrying printer write loop, file appends, job totals.
#include "nx/prnt-write.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/gdi-services.h"
#include "nx/lasterror.h"
#include "nx/root.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "nx/thread.h"

namespace {

BOOL engine_write(HANDLE hPrinter, LPVOID data, DWORD length, LPDWORD written) {
  return EngWritePrinter(hPrinter, data, length, written);
}

void engine_pause(DWORD milliseconds) {
  Sleep(milliseconds);
}

std::atomic<nx::PrinterWriteFn> g_write{engine_write};
std::atomic<nx::RetryPauseFn> g_pause{engine_pause};

}  // namespace

void nx::set_output_write_seam(PrinterWriteFn write, RetryPauseFn pause) {
  g_write = write != nullptr ? write : engine_write;
  g_pause = pause != nullptr ? pause : engine_pause;
}

BOOL ENGWRITEPRINTER(HANDLE hPrinter, const BYTE* data, DWORD length, DWORD* written) {
  DbgScope scope("ENGWRITEPRINTER");
  DWORD done = 0;
  if (written != nullptr) *written = 0;
  if (data == nullptr && length != 0) return FALSE;
  int failures = 0;
  const nx::PrinterWriteFn write = g_write.load();
  while (done < length) {
    DWORD n = 0;
    SetLastError(ERROR_SUCCESS);
    // The spooler's write call does not modify the data; its interface is not const-qualified.
    const BOOL ok = write(hPrinter, const_cast<BYTE*>(data + done), length - done, &n);
    if (ok && n > 0) {
      done += n > length - done ? length - done : n;
      failures = 0;
      continue;
    }
    // A call that reports success but takes nothing is counted as a failure: otherwise a spooler
    // that never accepts a byte would keep the job in this loop for ever.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    ++failures;
    Dbg_LogError("ENGWRITEPRINTER", "Write Error %d / %d, retry = %d", static_cast<int>(done),
                 static_cast<int>(length), failures);
    // A cancelled job, or a handle without a job, never takes data: retrying would only delay
    // the failure.
    if (error == ERROR_PRINT_CANCELLED || error == ERROR_SPL_NO_STARTDOC ||
        failures >= nx::kWriteMaxFailures) {
      if (written != nullptr) *written = done;
      return FALSE;
    }
    g_pause.load()(nx::kWriteRetryPauseMs);
  }
  Dbg_Log("ENGWRITEPRINTER", "written %d bytes", static_cast<int>(done));
  if (written != nullptr) *written = done;
  return TRUE;
}

BOOL Prnt_WriteFile(LPCWSTR fileName, const BYTE* data, DWORD length) {
  DbgScope scope("Prnt_WriteFile");
  if (fileName == nullptr || fileName[0] == 0 || (data == nullptr && length != 0)) return FALSE;
  const std::string path = nx::map_windows_path(nx::to_utf8(fileName)).string();
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    Dbg_Log("Prnt_WriteFile", "Create new spool file!");
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    Dbg_LogError("Prnt_WriteFile", "create Spool file for read fail");
    return FALSE;
  }
  if (lseek(fd, 0, SEEK_END) < 0) {
    Dbg_LogError("Prnt_WriteFile", "llseek spool file start pos fail");
    close(fd);
    return FALSE;
  }
  DWORD done = 0;
  while (done < length) {
    const ssize_t n = write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Dbg_LogError("Prnt_WriteFile", "write spool page header fail");
      close(fd);
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (close(fd) != 0) {
    Dbg_LogError("Prnt_WriteFile", "write spool page header fail");
    return FALSE;
  }
  return TRUE;
}

DWORD nx::job_checksum_of(std::span<const BYTE> data) {
  DWORD sum = 0;
  for (const BYTE b : data) sum += b;
  return sum;
}

void nx::log_tail_hex(const char* function, std::span<const BYTE> data) {
  const std::span<const BYTE> tail = data.size() > 16 ? data.subspan(data.size() - 16) : data;
  std::string hex;
  char byte[4];
  for (const BYTE b : tail) {
    std::snprintf(byte, sizeof byte, "%02X ", b);
    hex += byte;
  }
  Dbg_Log(function, "%s", hex.c_str());
}

bool nx::write_job_bytes(PDEV* lpDevice, std::span<const BYTE> data, bool count, DWORD* written) {
  DWORD done = 0;
  bool ok = false;
  if (lpDevice->DriverFeature & drv_feature::kFakePrinter) {
    ok = Prnt_WriteFile(lpDevice->DispatchFile, data.data(), static_cast<DWORD>(data.size())) != FALSE;
    done = ok ? static_cast<DWORD>(data.size()) : 0;
  } else {
    ok = ENGWRITEPRINTER(lpDevice->hEngPrinter, data.data(), static_cast<DWORD>(data.size()), &done) !=
             FALSE &&
         done == data.size();
  }
  if (written != nullptr) *written = done;
  // The write loop has already retried: the job cannot go on (a full disk keeps failing), and
  // every wait for this record would otherwise last for ever. A deleted job refuses writes too,
  // and ends as the cancel it is.
  if (!ok && !Page_IsJobCancel(lpDevice, lpDevice->JobId)) lpDevice->m_JobData.WriteFailed = 1;
  // Counted only once written: a record that failed stays in its slot and is written again later,
  // and must not be counted twice.
  if (ok && count) {
    lpDevice->JobSize += static_cast<DWORD>(data.size());
    lpDevice->JobChecksum += job_checksum_of(data);
  }
  return ok;
}

void nx::write_pay_print_dump(const PDEV* lpDevice, std::string_view suffix, std::span<const BYTE> data) {
  if (!(lpDevice->DriverFeature & drv_feature::kTolloATM) || lpDevice->AtmDumpName[0] == 0) return;
  std::u16string name;
  const std::string_view dump(lpDevice->AtmDumpName,
                              strnlen(lpDevice->AtmDumpName, sizeof lpDevice->AtmDumpName));
  if (!ansi_to_utf16(dump, name)) {
    Dbg_LogError("write_pay_print_dump", "the pay-print dump name is not valid text");
    return;
  }
  name += to_utf16(suffix);
  const std::string path = map_windows_path(to_utf8(name)).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
    Dbg_LogError("write_pay_print_dump", "write %s fail!", path.c_str());
  }
  if (f != nullptr) std::fclose(f);
}

void nx::write_pay_print_record(PDEV* lpDevice, std::span<const BYTE> record) {
  if (!(lpDevice->DriverFeature & drv_feature::kTolloATM) || lpDevice->AtmDumpName[0] == 0) return;
  // A number of its own rather than the written-page counter: that counter does not move while
  // stored pages are output (copies, collation, duplex, booklet), and every such record then
  // overwrote the same file.
  const DWORD number = lpDevice->m_JobData.DumpNumber.fetch_add(1);
  write_pay_print_dump(lpDevice, "-" + std::to_string(number), record);
}
