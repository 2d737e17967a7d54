// The USB printing class's vendor requests: a printer's USB device opened for control transfers,
// and DeviceIoControl with the two vendor request codes.
//
// The device of a print queue is found the way its "USB..." port finds it (the printer's data
// names vendor, product and serial, nx/port.h); a "USBSOCK:<path>" port reaches the test printer
// on its Unix socket instead. The device is opened on its own, beside any document the port has
// open, as on Windows where the class driver lets both share it.
//
// Vendor requests: the first input byte is the request number, the next two the request value
// (little-endian); the rest is the data of a SET request (a control transfer OUT to the printer
// interface). A GET request sends the same request number and value and reads up to the output
// size (a control transfer IN). On the test socket the exchange is framed (docs/printer-emulator.md):
// the connection begins with "NXUSBCTL", then per request 'S' or 'G', a 16-bit little-endian
// length and the input bytes; a GET is answered with a 16-bit length and the reply.
//
// Windows behaviours honoured: a failed request returns FALSE with the last error set; GET reports
// the bytes returned. Not honoured: overlapped requests, other control codes
// (ERROR_INVALID_FUNCTION).
#pragma once

#include <string_view>

#include "nx/wintypes.h"

inline constexpr DWORD IOCTL_USBPRINT_VENDOR_SET_COMMAND = 0x00220038;
inline constexpr DWORD IOCTL_USBPRINT_VENDOR_GET_COMMAND = 0x0022003C;

// Every request waits at most this long for the printer.
inline constexpr DWORD kUsbControlTimeoutMs = 5000;

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, const void* lpInBuffer, DWORD nInBufferSize,
                     void* lpOutBuffer, DWORD nOutBufferSize, DWORD* lpBytesReturned, void* lpOverlapped);

namespace nx::port {

// The USB device of `printer` on `port` ("USB...", "USBSOCK:<path>"), as a handle for
// DeviceIoControl and CloseHandle; INVALID_HANDLE_VALUE with the last error and last_port_error()
// when it cannot be opened (another kind of port, no such device, no access).
HANDLE open_usb_printer_device(std::u16string_view port, std::u16string_view printer);

}  // namespace nx::port
