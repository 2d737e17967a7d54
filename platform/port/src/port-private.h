// Shared parts of the port monitor's sources: the open port, the document session of each kind of
// port, and the per-thread failure message.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "nx/port.h"
#include "nx/wintypes.h"

namespace nx::port::detail {

// One document on a port: opened by StartDocPort, ended by EndDocPort (or dropped when the port
// closes without one, which must leave no half-written file behind).
class Session {
 public:
  virtual ~Session() = default;
  // The spooler's job of the document (StartDocPort), 0 when none: a write that waits for the
  // printer gives up when that job is deleted.
  DWORD job_id = 0;
  // Writes up to `size` bytes; `written` gets how many were taken. False with the failure recorded.
  virtual bool write(const BYTE* data, DWORD size, DWORD& written, DWORD timeout_ms) = 0;
  // Waits up to `timeout_ms` for the printer and reads what arrived (`got` may be 0).
  virtual bool read(BYTE* data, DWORD size, DWORD& got, DWORD timeout_ms) = 0;
  // Completes the document (a file is put in place, a connection ends once the printer has every
  // byte); `timeout_ms` bounds a wait for a printer that takes nothing. False with the failure
  // recorded.
  virtual bool end(DWORD timeout_ms) = 0;
};

// `job_id`: the spooler's job, which records the temporary file while it is written.
std::unique_ptr<Session> start_file_session(const PortAddress& address, DWORD job_id);
std::unique_ptr<Session> start_nul_session();
std::unique_ptr<Session> start_tcp_session(const PortAddress& address);
std::unique_ptr<Session> start_socket_session(const PortAddress& address);
// The device comes from the printer's data (nx/port.h).
std::unique_ptr<Session> start_usb_session(const std::u16string& port_name,
                                           const std::u16string& printer_name);

// The printer's USB device opened for vendor requests (nx/usbprint.h). `set` sends `in`; a GET
// sends `in` and reads up to `out_size` bytes into `out`, `got` being how many arrived.
class UsbControl {
 public:
  virtual ~UsbControl() = default;
  virtual bool request(bool set, const BYTE* in, DWORD in_size, BYTE* out, DWORD out_size, DWORD& got) = 0;
};
std::unique_ptr<UsbControl> open_usb_control(const std::u16string& port_name,
                                             const std::u16string& printer_name);
std::unique_ptr<UsbControl> open_socket_control(const PortAddress& address);

inline constexpr DWORD kPortSignature = 0x54524F50;  // "PORT"

struct Port {
  DWORD signature = kPortSignature;
  std::u16string name;
  PortAddress address;
  std::atomic<DWORD> read_timeout_ms{kDefaultReadTimeoutMs};
  std::atomic<DWORD> write_timeout_ms{kDefaultWriteTimeoutMs};

  std::mutex mutex;                  // guards `session`: one call at a time uses the connection
  std::unique_ptr<Session> session;  // the open document, null between documents
};

// Whether the job was deleted (its record carries the deleting bit). A job the spooler does not
// know (a port driven without one) is never deleted.
bool job_deleted(DWORD job_id);

// The sentence of the last failed WritePort of this thread since clear_write_failure(): unlike
// last_port_error(), later calls that succeed (a status read) do not clear it, so a despooler can
// tell that a language monitor's write to the port failed inside its own WritePort.
const std::string& write_failure();
void clear_write_failure();

// Records the failure for last_port_error(), sets the last error and returns FALSE.
BOOL port_fail(DWORD code, const std::string& message);
// Clears the message (a call that succeeds).
void port_ok();

}  // namespace nx::port::detail
