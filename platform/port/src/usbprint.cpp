// DeviceIoControl over a printer's USB device: the vendor requests of the USB printing class.
#include "nx/usbprint.h"

#include "nx/handle.h"
#include "nx/port.h"
#include "nx/strings.h"
#include "port-private.h"

namespace nx::port {
namespace {

// Lets a UsbControl live in the handle table as a kernel object, so DeviceIoControl can find it by
// handle; it owns the control.
class UsbDevice final : public KernelObject {
 public:
  explicit UsbDevice(std::unique_ptr<detail::UsbControl> control) : control_(std::move(control)) {}
  // A device is never signalled: nothing waits on it.
  DWORD wait(DWORD) override { return WAIT_TIMEOUT; }

  std::mutex mutex;  // guards control_: one request at a time on the channel
  // Callers hold mutex while using the reference.
  detail::UsbControl& control() { return *control_; }

 private:
  std::unique_ptr<detail::UsbControl> control_;
};

}  // namespace

// Accepts only a port name that parses as Usb or UsbSocket. A socket port gets a socket control; a
// plain USB port gets a libusb control found through the printer's data. On success the control is
// stored in the handle table and port_ok clears the error.
HANDLE open_usb_printer_device(std::u16string_view port, std::u16string_view printer) {
  PortAddress address;
  std::string error;
  if (!parse_port_name(port, address, &error) ||
      (address.kind != PortKind::Usb && address.kind != PortKind::UsbSocket)) {
    detail::port_fail(ERROR_INVALID_NAME, "port " + to_utf8(std::u16string(port)) + " is not a USB port");
    return INVALID_HANDLE_VALUE;
  }
  std::unique_ptr<detail::UsbControl> control =
      address.kind == PortKind::UsbSocket
          ? detail::open_socket_control(address)
          : detail::open_usb_control(std::u16string(port), std::u16string(printer));
  // The open has already recorded why it failed.
  if (control == nullptr) return INVALID_HANDLE_VALUE;
  const HANDLE h = handle_insert(std::make_shared<UsbDevice>(std::move(control)));
  if (h == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  detail::port_ok();
  return h;
}

}  // namespace nx::port

// Carries out the two usbprint vendor IOCTLs on a handle from open_usb_printer_device. The byte
// count is zeroed first, so every failure path leaves it at 0. Overlapped calls are rejected, and
// so is a null buffer with a nonzero size.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, const void* lpInBuffer, DWORD nInBufferSize,
                     void* lpOutBuffer, DWORD nOutBufferSize, DWORD* lpBytesReturned, void* lpOverlapped) {
  if (lpBytesReturned != nullptr) *lpBytesReturned = 0;
  const bool set = dwIoControlCode == IOCTL_USBPRINT_VENDOR_SET_COMMAND;
  if (!set && dwIoControlCode != IOCTL_USBPRINT_VENDOR_GET_COMMAND) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (lpOverlapped != nullptr || (lpInBuffer == nullptr && nInBufferSize != 0) ||
      (lpOutBuffer == nullptr && nOutBufferSize != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto device = nx::handle_get_as<nx::port::UsbDevice>(hDevice);
  if (device == nullptr) return FALSE;
  // Serialises requests from several threads on one handle.
  std::lock_guard lock(device->mutex);
  DWORD got = 0;
  // A set passes an output size of 0, so nothing is read back.
  if (!device->control().request(set, static_cast<const BYTE*>(lpInBuffer), nInBufferSize,
                                 static_cast<BYTE*>(lpOutBuffer), set ? 0 : nOutBufferSize, got))
    return FALSE;
  if (lpBytesReturned != nullptr) *lpBytesReturned = got;
  return TRUE;
}
