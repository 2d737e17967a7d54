// The port monitor's entry points and its function table.
#include <map>
#include <memory>
#include <mutex>

#include "nx/lasterror.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "port-private.h"

namespace nx::port {
namespace detail {
namespace {

// Runs the spooler-facing entry points of the port monitor. Port_OpenPort parses the name and
// registers a Port in `ports` keyed by the Port's own address. Each later call finds it there,
// takes its own shared reference under `ports_mutex`, then locks the Port's mutex. StartDocPort
// picks a session by port kind. WritePort and ReadPort go through that session, and EndDocPort or
// ClosePort takes it away. A call that fails records its sentence per thread through port_fail,
// and a call that succeeds clears it with port_ok.
thread_local std::string tls_port_error;
// Set only by Port_WritePort when a write fails. Cleared only by clear_write_failure, so later
// successful calls on the thread leave it.
thread_local std::string tls_write_failure;

}  // namespace

BOOL port_fail(DWORD code, const std::string& message) {
  tls_port_error = message;
  SetLastError(code);
  return FALSE;
}

void port_ok() {
  tls_port_error.clear();
}

const std::string& write_failure() {
  return tls_write_failure;
}

void clear_write_failure() {
  tls_write_failure.clear();
}

// A job id of 0 means no spooler job, so it is never reported deleted and the spooler is not
// asked.
bool job_deleted(DWORD job_id) {
  return job_id != 0 && nx::spool::job_marked_deleting(job_id);
}

}  // namespace detail

using detail::Port;
using detail::port_fail;
using detail::port_ok;

namespace {

// Open ports by handle. A handle stays usable by a call in progress even when another thread
// closes it meanwhile (the call holds its own reference).
std::mutex ports_mutex;  // guards `ports`
std::map<HANDLE, std::shared_ptr<Port>> ports;

// Returns null both for a handle not in the map and for a Port whose signature is not
// kPortSignature. The copy is taken under the lock, so the Port outlives a ClosePort that erases
// it meanwhile.
std::shared_ptr<Port> find_port(HANDLE h) {
  std::lock_guard lock(ports_mutex);
  auto it = ports.find(h);
  if (it == ports.end() || it->second->signature != detail::kPortSignature) return nullptr;
  return it->second;
}

BOOL bad_handle() {
  return port_fail(ERROR_INVALID_HANDLE, "the port handle is not open (OpenPort first)");
}

// The handle is zeroed first, so the caller sees null on any failure. The Port is registered only
// after its name parses, so a bad name leaves nothing in `ports`. The handle is the Port's
// address, which stays unique while the Port lives.
BOOL Port_OpenPort(LPWSTR pName, HANDLE* pHandle) {
  if (pHandle != nullptr) *pHandle = nullptr;
  if (pName == nullptr || pHandle == nullptr)
    return port_fail(ERROR_INVALID_PARAMETER, "OpenPort needs a port name and a place for the handle");
  auto port = std::make_shared<Port>();
  port->name = u16view(pName);
  std::string error;
  if (!parse_port_name(port->name, port->address, &error)) return port_fail(ERROR_UNKNOWN_PORT, error);
  HANDLE h = port.get();
  {
    std::lock_guard lock(ports_mutex);
    ports.emplace(h, std::move(port));
  }
  *pHandle = h;
  port_ok();
  return TRUE;
}

BOOL Port_StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE /*pDocInfo*/) {
  auto port = find_port(hPort);
  if (!port) return bad_handle();
  // The level is checked before the port mutex is taken. The document info is never read.
  if (Level != 1 && Level != 2) return port_fail(ERROR_INVALID_LEVEL, "StartDocPort takes level 1 or 2");
  std::lock_guard lock(port->mutex);
  if (port->session)
    return port_fail(ERROR_BUSY, "a document is already open on port " + to_utf8(port->name) +
                                     "; end it (EndDocPort) before starting the next");
  std::unique_ptr<detail::Session> session;
  switch (port->address.kind) {
    case PortKind::File:
      session = detail::start_file_session(port->address, JobId);
      break;
    case PortKind::Nul:
      session = detail::start_nul_session();
      break;
    case PortKind::Tcp:
      session = detail::start_tcp_session(port->address);
      break;
    case PortKind::UsbSocket:
      session = detail::start_socket_session(port->address);
      break;
    case PortKind::Usb:
      session = detail::start_usb_session(
          port->name, pPrinterName ? std::u16string(u16view(pPrinterName)) : std::u16string());
      break;
  }
  if (!session) return FALSE;  // the session start recorded why
  // The file session got the job at its start to record its temporary file. Here every kind of
  // session gets it, for its checks of job_deleted.
  session->job_id = JobId;
  port->session = std::move(session);
  port_ok();
  return TRUE;
}

BOOL Port_WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = 0;
  auto port = find_port(hPort);
  if (!port) return bad_handle();
  if (pcbWritten == nullptr || (pBuffer == nullptr && cbBuf > 0))
    return port_fail(ERROR_INVALID_PARAMETER, "WritePort needs the data and a place for the count");
  std::lock_guard lock(port->mutex);
  if (!port->session)
    return port_fail(ERROR_SPL_NO_STARTDOC,
                     "no document is open on port " + to_utf8(port->name) + " (StartDocPort first)");
  // An empty write succeeds once a document is open, without reaching the session.
  if (cbBuf == 0) {
    port_ok();
    return TRUE;
  }
  DWORD written = 0;
  if (!port->session->write(pBuffer, cbBuf, written, port->write_timeout_ms.load())) {
    // Copies the sentence the session's port_fail just stored, so that a later successful call on
    // this thread cannot erase it.
    detail::tls_write_failure = last_port_error();
    return FALSE;
  }
  *pcbWritten = written;
  port_ok();
  return TRUE;
}

BOOL Port_ReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  if (pcbRead != nullptr) *pcbRead = 0;
  auto port = find_port(hPort);
  if (!port) return bad_handle();
  if (pcbRead == nullptr || (pBuffer == nullptr && cbBuffer > 0))
    return port_fail(ERROR_INVALID_PARAMETER, "ReadPort needs a buffer and a place for the count");
  std::lock_guard lock(port->mutex);
  if (!port->session)
    return port_fail(ERROR_SPL_NO_STARTDOC, "no document is open on port " + to_utf8(port->name) +
                                                "; the printer can only answer during a document");
  DWORD got = 0;
  // A zero-size buffer succeeds with 0 bytes and never waits on the session.
  if (cbBuffer > 0 && !port->session->read(pBuffer, cbBuffer, got, port->read_timeout_ms.load()))
    return FALSE;
  *pcbRead = got;
  port_ok();
  return TRUE;
}

BOOL Port_EndDocPort(HANDLE hPort) {
  auto port = find_port(hPort);
  if (!port) return bad_handle();
  std::unique_ptr<detail::Session> session;
  {
    std::lock_guard lock(port->mutex);
    // The session is moved out under the lock and ended outside it. The port mutex is therefore
    // not held through a slow end, and a second EndDocPort gets ERROR_SPL_NO_STARTDOC. The session
    // is destroyed when this call returns, whether or not end succeeded.
    session = std::move(port->session);
  }
  if (!session) return port_fail(ERROR_SPL_NO_STARTDOC, "no document is open on port " + to_utf8(port->name));
  if (!session->end(port->write_timeout_ms.load())) return FALSE;
  port_ok();
  return TRUE;
}

BOOL Port_ClosePort(HANDLE hPort) {
  std::shared_ptr<Port> port;
  {
    std::lock_guard lock(ports_mutex);
    auto it = ports.find(hPort);
    if (it == ports.end()) return bad_handle();
    port = std::move(it->second);
    // The handle is erased first, so find_port no longer returns it. Calls that already hold a
    // reference keep the Port alive.
    ports.erase(it);
  }
  // A document still open is dropped: its session cleans up without completing it.
  std::lock_guard lock(port->mutex);
  // The port mutex is held here, so this waits for a write or read in progress to finish before
  // its session is dropped.
  port->signature = 0;
  port->session.reset();
  port_ok();
  return TRUE;
}

// No query by control id is defined for these ports; the slot is filled so that a language
// monitor's forwarding reaches a port monitor that answers for itself.
BOOL Port_GetPrinterDataFromPort(HANDLE hPort, DWORD /*ControlID*/, LPWSTR /*pValueName*/,
                                 LPWSTR /*lpInBuffer*/, DWORD /*cbInBuffer*/, LPWSTR /*lpOutBuffer*/,
                                 DWORD /*cbOutBuffer*/, LPDWORD lpcbReturned) {
  // The count is zeroed before the handle is checked, so it reads 0 on every failure.
  if (lpcbReturned != nullptr) *lpcbReturned = 0;
  if (!find_port(hPort)) return bad_handle();
  return port_fail(ERROR_NOT_SUPPORTED, "this port answers no printer data queries");
}

BOOL Port_SetPortTimeOuts(HANDLE hPort, COMMTIMEOUTS* lpCTO, DWORD /*reserved*/) {
  auto port = find_port(hPort);
  if (!port) return bad_handle();
  if (lpCTO == nullptr) return port_fail(ERROR_INVALID_PARAMETER, "SetPortTimeOuts needs the time-outs");
  // A zero field keeps the current time-out, so a time-out can never be set to 0 this way.
  if (lpCTO->ReadTotalTimeoutConstant != 0) port->read_timeout_ms.store(lpCTO->ReadTotalTimeoutConstant);
  if (lpCTO->WriteTotalTimeoutConstant != 0) port->write_timeout_ms.store(lpCTO->WriteTotalTimeoutConstant);
  port_ok();
  return TRUE;
}

// The slots are filled by position in the MONITOR field order, as the trailing comments name them.
// A null slot is an operation this monitor does not provide.
MONITOR table = {
    nullptr,                      // EnumPorts
    Port_OpenPort,                // OpenPort
    nullptr,                      // OpenPortEx (a language monitor's slot)
    Port_StartDocPort,            // StartDocPort
    Port_WritePort,               // WritePort
    Port_ReadPort,                // ReadPort
    Port_EndDocPort,              // EndDocPort
    Port_ClosePort,               // ClosePort
    nullptr,                      // AddPort
    nullptr,                      // AddPortEx
    nullptr,                      // ConfigurePort
    nullptr,                      // DeletePort
    Port_GetPrinterDataFromPort,  // GetPrinterDataFromPort
    Port_SetPortTimeOuts,         // SetPortTimeOuts
    nullptr,                      // XcvOpenPort
    nullptr,                      // XcvDataPort
    nullptr,                      // XcvClosePort
};

}  // namespace

// Points to the one static table, which lives as long as the program.
MONITOR* port_monitor() {
  return &table;
}

// Refers to the calling thread's string. It is empty after a successful call and replaced by the
// next failing one on the same thread.
const std::string& last_port_error() {
  return detail::tls_port_error;
}

}  // namespace nx::port
