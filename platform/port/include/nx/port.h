// The port monitor substitute: the layer below a language monitor that moves a job's bytes to
// the printer, and the monitor function tables through which the spooler and a language monitor
// call it.
//
// Port names it serves (prefixes are case-insensitive):
//   "FILE:<path>", or a port name that is an absolute path  the file; a regular file is replaced
//                  only when the document ends, so a reader never sees half a job; an existing
//                  device or FIFO is written in place
//   "NUL", "NUL:", "NULL"                                   everything is accepted and dropped
//   "IP_<address>[:<port>]"                                 raw TCP (port 9100 unless given),
//                  one connection per document, connected with a time-out
//   "USBSOCK:<path>"                                        a test endpoint that behaves like a USB
//                  printer: a Unix stream socket a test printer listens on, one connection per
//                  document, answering ReadPort like the printer's bulk-in pipe
//   "USB<anything>"                                         a USB printer-class device (libusb):
//                  bulk out for WritePort, bulk in with a time-out for ReadPort; the device is the
//                  one the printer's data names (kUsbVendorIdValue, kUsbProductIdValue and, when
//                  several are connected, kUsbSerialValue)
//
// Windows behaviours honoured: OpenPort only names the port, the device or connection is opened
// by StartDocPort (which knows the printer) and closed by EndDocPort; WritePort may take fewer
// bytes than offered and reports how many; ReadPort returns within the port's read time-out with
// what arrived (possibly nothing); SetPortTimeOuts sets the read time-out
// (ReadTotalTimeoutConstant) and the write time-out (WriteTotalTimeoutConstant); a failure sets
// the thread's last error. Not honoured: port enumeration, adding or configuring ports from a
// dialog, the transceive (Xcv) channel, parallel and serial ports.
//
// Every failure also leaves, for the calling thread, a sentence in last_port_error() that says
// what failed and what to do (the spooler shows it when a despool fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nx/wintypes.h"

using ACCESS_MASK = DWORD;

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;          // not used
  DWORD ReadTotalTimeoutMultiplier;   // not used
  DWORD ReadTotalTimeoutConstant;     // ms a ReadPort waits for the printer; 0 keeps the current value
  DWORD WriteTotalTimeoutMultiplier;  // not used
  DWORD WriteTotalTimeoutConstant;    // ms a WritePort waits for the printer; 0 keeps the current value
};

// The monitor function table in the spooler's slot order. A language monitor receives the port
// monitor's table in OpenPortEx and hands the spooler its own (inside MONITOREX) from
// InitializePrintMonitor. Empty slots are null.
struct MONITOR {
  BOOL(*pfnEnumPorts)
  (LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
  BOOL (*pfnOpenPort)(LPWSTR pName, HANDLE* pHandle);
  BOOL (*pfnOpenPortEx)(LPWSTR pPortName, LPWSTR pPrinterName, HANDLE* pHandle, MONITOR* pMonitor);
  BOOL (*pfnStartDocPort)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
  BOOL (*pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
  BOOL (*pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
  BOOL (*pfnEndDocPort)(HANDLE hPort);
  BOOL (*pfnClosePort)(HANDLE hPort);
  BOOL (*pfnAddPort)(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
  BOOL (*pfnAddPortEx)(LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
  BOOL (*pfnConfigurePort)(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL (*pfnDeletePort)(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL(*pfnGetPrinterDataFromPort)
  (HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer, DWORD cbInBuffer, LPWSTR lpOutBuffer,
   DWORD cbOutBuffer, LPDWORD lpcbReturned);
  BOOL (*pfnSetPortTimeOuts)(HANDLE hPort, COMMTIMEOUTS* lpCTO, DWORD reserved);
  BOOL (*pfnXcvOpenPort)(LPCWSTR pszObject, ACCESS_MASK GrantedAccess, HANDLE* phXcv);
  DWORD(*pfnXcvDataPort)
  (HANDLE hXcv, LPCWSTR pszDataName, BYTE* pInputData, DWORD cbInputData, BYTE* pOutputData,
   DWORD cbOutputData, DWORD* pcbOutputNeeded);
  BOOL (*pfnXcvClosePort)(HANDLE hXcv);
};

// The extended table a language monitor returns: its size (144 on a 64-bit system), then the
// seventeen slots.
struct MONITOREX {
  DWORD dwMonitorSize;
  MONITOR Monitor;
};

static_assert(sizeof(void*) == 8, "the monitor tables are laid out for a 64-bit system");
static_assert(sizeof(MONITOR) == 17 * 8);
static_assert(offsetof(MONITOR, pfnEnumPorts) == 0 && offsetof(MONITOR, pfnOpenPort) == 8 &&
              offsetof(MONITOR, pfnOpenPortEx) == 16 && offsetof(MONITOR, pfnStartDocPort) == 24 &&
              offsetof(MONITOR, pfnWritePort) == 32 && offsetof(MONITOR, pfnReadPort) == 40 &&
              offsetof(MONITOR, pfnEndDocPort) == 48 && offsetof(MONITOR, pfnClosePort) == 56 &&
              offsetof(MONITOR, pfnAddPort) == 64 && offsetof(MONITOR, pfnAddPortEx) == 72 &&
              offsetof(MONITOR, pfnConfigurePort) == 80 && offsetof(MONITOR, pfnDeletePort) == 88 &&
              offsetof(MONITOR, pfnGetPrinterDataFromPort) == 96 &&
              offsetof(MONITOR, pfnSetPortTimeOuts) == 104 && offsetof(MONITOR, pfnXcvOpenPort) == 112 &&
              offsetof(MONITOR, pfnXcvDataPort) == 120 && offsetof(MONITOR, pfnXcvClosePort) == 128);
static_assert(sizeof(MONITOREX) == 144 && offsetof(MONITOREX, Monitor) == 8);

inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_CONNECTION_REFUSED = 1225;

namespace nx::port {

// The port monitor's table: OpenPort, StartDocPort, WritePort, ReadPort, EndDocPort, ClosePort,
// GetPrinterDataFromPort and SetPortTimeOuts are filled. The table is shared; callers must not
// change it.
MONITOR* port_monitor();

// What the last failing port call of this thread said (empty after a call that succeeded).
const std::string& last_port_error();

enum class PortKind { File, Nul, Tcp, Usb, UsbSocket };

struct PortAddress {
  PortKind kind = PortKind::Nul;
  std::string path;            // File: the file; UsbSocket: the socket (UTF-8)
  std::string host;            // Tcp: the address
  std::uint16_t tcp_port = 0;  // Tcp: the TCP port
};

inline constexpr std::uint16_t kDefaultTcpPort = 9100;
inline constexpr DWORD kConnectTimeoutMs = 10000;     // TCP connect and the test socket's connect
inline constexpr DWORD kDefaultReadTimeoutMs = 1000;  // ReadPort, until SetPortTimeOuts says otherwise
inline constexpr DWORD kDefaultWriteTimeoutMs = 60000;

// Printer data that binds a "USB..." port to one device: REG_DWORD vendor and product ids, and
// REG_SZ serial number (needed only when several devices with those ids are connected).
inline constexpr char16_t kUsbVendorIdValue[] = u"UsbVendorId";
inline constexpr char16_t kUsbProductIdValue[] = u"UsbProductId";
inline constexpr char16_t kUsbSerialValue[] = u"UsbSerial";

// Parses a port name (rules above). False with a message for a name no port serves.
[[nodiscard]] bool parse_port_name(std::u16string_view name, PortAddress& out, std::string* error);

}  // namespace nx::port
