// The capability query over USB: the vendor SET request with the capability query, the GET that
// reads the printer's capability record, and storing the record's items.
#include <string>

#include "cap-store.h"
#include "nx/cap-query.h"
#include "nx/capability-reply.h"
#include "nx/handle.h"
#include "nx/port.h"
#include "nx/strings.h"
#include "nx/usbprint.h"
#include "ui-private.h"

// Returns INVALID_HANDLE_VALUE on a null port or printer name without logging, and on a failed
// open after logging the port layer's last error.
HANDLE MISC_OpenPrinter_new(LPCWSTR pDeviceInstanceId, LPCWSTR pPortName, LPCWSTR pPrinterName) {
  nx::ui::LogScope scope("MISC_OpenPrinter_new");
  (void)pDeviceInstanceId;  // the port and the printer's data name the device here
  if (pPortName == nullptr || pPrinterName == nullptr) return INVALID_HANDLE_VALUE;
  const HANDLE h = nx::port::open_usb_printer_device(pPortName, pPrinterName);
  if (h == INVALID_HANDLE_VALUE) Dbg_Log("MISC_OpenPrinter_new", "%s", nx::port::last_port_error().c_str());
  return h;
}

BOOL Cap_USBQueryCapability(HANDLE hPrinter, LPCWSTR pDeviceInstanceId, LPCWSTR pPortName) {
  nx::ui::LogScope scope("Cap_USBQueryCapability");
  nx::ui::PrinterInfo2 info;
  // When the printer's info can't be read, the printer name is null, the open returns
  // INVALID_HANDLE_VALUE and the query ends FALSE.
  const LPCWSTR printer = nx::ui::read_printer_info2(hPrinter, info) ? info.get()->pPrinterName : nullptr;
  const HANDLE device = MISC_OpenPrinter_new(pDeviceInstanceId, pPortName, printer);
  if (device == INVALID_HANDLE_VALUE) return FALSE;
  const std::string_view request = nx::kUsbCapabilityRequest;
  BOOL ok = FALSE;
  BYTE reply[nx::kUsbCapabilityReplyMax] = {};
  DWORD got = 0;
  // The same request is sent twice: first as a vendor SET with no output, then as the GET whose
  // reply fills `reply` and sets `got`; a failure at any step skips the later ones.
  if (!DeviceIoControl(device, IOCTL_USBPRINT_VENDOR_SET_COMMAND, request.data(),
                       static_cast<DWORD>(request.size()), nullptr, 0, &got, nullptr)) {
    Dbg_LogError("Cap_USBQueryCapability", "wmain:: DeviceIoControl write fail! error code = %d.",
                 static_cast<int>(GetLastError()));
  } else if (!DeviceIoControl(device, IOCTL_USBPRINT_VENDOR_GET_COMMAND, request.data(),
                              static_cast<DWORD>(request.size()), reply, sizeof reply, &got, nullptr)) {
    Dbg_LogError("Cap_USBQueryCapability", "wmain:: DeviceIoControl read fail! error code = %d.",
                 static_cast<int>(GetLastError()));
  } else if (!Cap_USBParseCapability(hPrinter, reply, got)) {
    Dbg_LogError("Cap_USBQueryCapability", "Cap_USBParseCapability fail!");
  } else {
    ok = TRUE;
  }
  // The device is closed on every path once it has been opened.
  CloseHandle(device);
  return ok;
}

// Returns TRUE without storing anything when the reply decodes to Nothing and FALSE when it is
// Rejected; otherwise each item is stored with its position as item number, and the first failed
// store ends with FALSE while earlier items stay stored.
BOOL Cap_USBParseCapability(HANDLE hPrinter, const BYTE* pReply, DWORD cbReply) {
  nx::ui::LogScope scope("Cap_USBParseCapability");
  const nx::UsbCapabilityItems decoded =
      nx::decode_usb_capability_reply(std::span<const std::uint8_t>(pReply, pReply != nullptr ? cbReply : 0));
  if (decoded.kind == nx::UsbCapabilityReply::Nothing) return TRUE;
  if (decoded.kind == nx::UsbCapabilityReply::Rejected) return FALSE;
  for (std::size_t i = 0; i < decoded.items.size(); ++i) {
    const DWORD rc = nx::ui::store_capability_item(hPrinter, static_cast<int>(i), decoded.items[i]);
    if (rc != ERROR_SUCCESS) {
      Dbg_LogError("Cap_USBParseCapability", "SetPrinterData fail! error = %d", static_cast<int>(rc));
      return FALSE;
    }
  }
  return TRUE;
}
