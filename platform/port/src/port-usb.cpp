// The USB port: a printer-class device through libusb, bulk out for WritePort and bulk in with a
// time-out for ReadPort.
//
// A "USB..." port name does not say which device it is (on Windows the port is made when a device
// is plugged in); here the printer's data names it: vendor id, product id and, when several such
// devices are connected, the serial number. The device is opened and its printer interface claimed
// for the span of one document, so another program (a capability query) can use it in between.
#include <libusb.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nx/spool.h"
#include "nx/strings.h"
#include "nx/usbprint.h"
#include "port-private.h"

namespace nx::port::detail {
namespace {

constexpr std::uint8_t kPrinterClass = 7;

// Formats the low 16 bits as four zero-padded lowercase hex digits, so 0x4b8 gives "04b8"; only
// the device description in messages uses it.
std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", v & 0xFFFF);
  return b;
}

// The device to pick, read from the printer's data: vendor and product ids must match, and a
// non-empty serial must match too.
struct DeviceChoice {
  unsigned vendor = 0, product = 0;
  std::string serial;  // empty: any
};

// Opens the named printer and reads the ids and serial from its data. On failure it records the
// error through port_fail and returns false, so callers only pass the failure on. A missing or
// non-REG_SZ serial leaves the choice's serial empty, and then any device with the ids will do.
bool read_choice(const std::u16string& printer, const std::u16string& port, DeviceChoice& choice) {
  HANDLE h = nullptr;
  if (printer.empty() || !OpenPrinter(printer.c_str(), &h, nullptr)) {
    port_fail(ERROR_INVALID_PRINTER_NAME,
              "port " + to_utf8(port) + " needs the printer's data to find its USB device, but printer \"" +
                  to_utf8(printer) + "\" cannot be opened");
    return false;
  }
  // Accepts a value only when it is REG_DWORD and exactly four bytes came back, so a value stored
  // under another type is rejected rather than misread.
  auto dword = [&](const char16_t* name, unsigned& out) {
    DWORD type = 0, needed = 0, value = 0;
    DWORD rc = GetPrinterData(h, name, &type, reinterpret_cast<BYTE*>(&value), sizeof value, &needed);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || needed != sizeof value) return false;
    out = value;
    return true;
  };
  // The ids are required; the serial below is read even when they are missing, so the printer is
  // closed on one path.
  bool ok = dword(kUsbVendorIdValue, choice.vendor) && dword(kUsbProductIdValue, choice.product);
  // The size passed to GetPrinterData leaves the last WCHAR untouched, so with the zero start the
  // string stays terminated even when the value fills the buffer.
  WCHAR serial[128] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterData(h, kUsbSerialValue, &type, reinterpret_cast<BYTE*>(serial),
                     sizeof serial - sizeof(WCHAR), &needed) == ERROR_SUCCESS &&
      type == REG_SZ)
    choice.serial = to_utf8(serial);
  // Closed before any port_fail call, so the handle is released on every path after a successful
  // open.
  ClosePrinter(h);
  if (!ok)
    port_fail(ERROR_DEVICE_NOT_CONNECTED,
              "printer \"" + to_utf8(printer) + "\" on port " + to_utf8(port) +
                  " does not say which USB device it is: set its printer data UsbVendorId and UsbProductId "
                  "(REG_DWORD) and, when several are connected, UsbSerial");
  return ok;
}

// Endpoint addresses keep their direction bit, as libusb_bulk_transfer expects them.
struct Endpoints {
  int interface_number = -1;
  int alt_setting = 0;
  unsigned char out = 0, in = 0;  // 0 when missing
};

// The first printer-class interface with a bulk-out endpoint.
bool find_printer_interface(libusb_device* device, Endpoints& found) {
  libusb_config_descriptor* config = nullptr;
  // An unreadable active configuration counts as no printer interface.
  if (libusb_get_active_config_descriptor(device, &config) != 0) return false;
  bool ok = false;
  // Both loops stop at the first alternate setting that qualifies, so earlier interfaces win.
  for (int i = 0; i < config->bNumInterfaces && !ok; ++i) {
    const libusb_interface& itf = config->interface[i];
    for (int a = 0; a < itf.num_altsetting && !ok; ++a) {
      const libusb_interface_descriptor& d = itf.altsetting[a];
      if (d.bInterfaceClass != kPrinterClass) continue;
      Endpoints e;
      e.interface_number = d.bInterfaceNumber;
      e.alt_setting = d.bAlternateSetting;
      for (int k = 0; k < d.bNumEndpoints; ++k) {
        const libusb_endpoint_descriptor& ep = d.endpoint[k];
        // Only bulk endpoints count; interrupt and isochronous ones are skipped.
        if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
        if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
          // The first bulk-in and the first bulk-out endpoints are kept, and later ones are
          // ignored.
          if (e.in == 0) e.in = ep.bEndpointAddress;
        } else if (e.out == 0) {
          e.out = ep.bEndpointAddress;
        }
      }
      // An interface without bulk-in still qualifies; read() then reports that status queries are
      // not supported.
      if (e.out != 0) {
        found = e;
        ok = true;
      }
    }
  }
  // Freed whether or not an interface was found.
  libusb_free_config_descriptor(config);
  return ok;
}

// A document session that owns the libusb context and the claimed device handle from open_device.
// close() gives them back, and both end() and the destructor call it.
class UsbSession final : public Session {
 public:
  UsbSession(libusb_context* ctx, libusb_device_handle* dev, Endpoints ep, std::string what)
      : ctx_(ctx), dev_(dev), ep_(ep), what_(std::move(what)) {}
  ~UsbSession() override { close(); }

  bool write(const BYTE* data, DWORD size, DWORD& written, DWORD timeout_ms) override {
    written = 0;
    int done = 0;
    // libusb takes an int length, so a size above 0x7FFFFFFF is sent as 0x7FFFFFFF bytes and the
    // caller sees a short write it must continue.
    const int len = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    int rc = libusb_bulk_transfer(dev_, ep_.out, const_cast<BYTE*>(data), len, &done, timeout_ms);
    written = static_cast<DWORD>(done);
    if (rc == 0) return true;
    if (rc == LIBUSB_ERROR_TIMEOUT) {
      // A time-out that still moved bytes counts as a short write, so the caller can carry on;
      // only a time-out with nothing sent is an error.
      if (done > 0) return true;
      // The seconds are truncated: 1500 ms shows as "1 s", and anything under 1000 ms as "0 s".
      return port_fail(ERROR_TIMEOUT, what_ + " took no data for " + std::to_string(timeout_ms / 1000) +
                                          " s: is it switched off, out of paper or showing an error?");
    }
    return port_fail(
        rc == LIBUSB_ERROR_NO_DEVICE ? ERROR_DEVICE_NOT_CONNECTED : ERROR_WRITE_FAULT,
        "writing to " + what_ + " failed (" + libusb_error_name(rc) + "): is it still connected?");
  }

  bool read(BYTE* data, DWORD size, DWORD& got, DWORD timeout_ms) override {
    got = 0;
    // Fails without a transfer when the interface has no bulk-in endpoint.
    if (ep_.in == 0)
      return port_fail(ERROR_NOT_SUPPORTED, what_ + " has no bulk-in pipe: it cannot answer status queries");
    int done = 0;
    const int len = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    int rc = libusb_bulk_transfer(dev_, ep_.in, data, len, &done, timeout_ms);
    got = static_cast<DWORD>(done);
    // A time-out is success with whatever arrived, possibly 0 bytes, meaning the printer had
    // nothing to say. An overflow, where the device sent more than size, also returns what was
    // received.
    if (rc == 0 || rc == LIBUSB_ERROR_TIMEOUT || rc == LIBUSB_ERROR_OVERFLOW) return true;
    return port_fail(
        rc == LIBUSB_ERROR_NO_DEVICE ? ERROR_DEVICE_NOT_CONNECTED : ERROR_READ_FAULT,
        "reading from " + what_ + " failed (" + libusb_error_name(rc) + "): is it still connected?");
  }

  // The time-out is unused; ending releases the device at once, so another program can open it
  // between documents.
  bool end(DWORD /*timeout_ms*/) override {
    close();
    return true;
  }

 private:
  // Releases the interface before closing the handle, and the handle before the context, because
  // each step needs what follows it. The pointers are nulled, so the destructor's second call does
  // nothing.
  void close() {
    if (dev_ != nullptr) {
      libusb_release_interface(dev_, ep_.interface_number);
      libusb_close(dev_);
      dev_ = nullptr;
    }
    if (ctx_ != nullptr) {
      libusb_exit(ctx_);
      ctx_ = nullptr;
    }
  }

  libusb_context* ctx_;
  libusb_device_handle* dev_;
  Endpoints ep_;
  std::string what_;
};

}  // namespace

namespace {

// The printer's device, opened and its printer interface claimed: held by a document session or
// by a vendor-request handle.
struct OpenedDevice {
  libusb_context* ctx = nullptr;
  libusb_device_handle* dev = nullptr;
  Endpoints ep;
  // The device description, already prefixed with "the ", used in every message of a session or
  // control.
  std::string what;
};

// Reads the choice, starts a private libusb context and scans the devices. For each device it
// checks the ids, then looks for a printer interface, then opens it, then compares the serial when
// one is set. The first device passing all checks is kept. On success the context, handle and
// endpoints pass to out. On every failure path whatever was acquired is released and port_fail
// records why.
bool open_device(const std::u16string& port_name, const std::u16string& printer_name, OpenedDevice& out) {
  DeviceChoice choice;
  if (!read_choice(printer_name, port_name, choice)) return false;
  // Vendor 0x4b8, product 0x5 and serial "X1" give "USB printer 04b8:0005 serial X1".
  const std::string what = "USB printer " + hex4(choice.vendor) + ":" + hex4(choice.product) +
                           (choice.serial.empty() ? std::string() : " serial " + choice.serial);
  libusb_context* ctx = nullptr;
  if (int rc = libusb_init(&ctx); rc != 0) {
    port_fail(ERROR_DEVICE_NOT_CONNECTED, std::string("USB is not available on this system (") +
                                              libusb_error_name(rc) + "): cannot reach the " + what);
    return false;
  }
  libusb_device** list = nullptr;
  // On error the count is negative, so the loop does not run and the result is reported as not
  // connected.
  ssize_t count = libusb_get_device_list(ctx, &list);
  libusb_device_handle* chosen = nullptr;
  Endpoints ep;
  // Remembers whether a matching device refused to open for lack of permission, which selects the
  // message when nothing could be opened.
  bool denied = false;
  for (ssize_t i = 0; i < count && chosen == nullptr; ++i) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(list[i], &desc) != 0) continue;
    if (desc.idVendor != choice.vendor || desc.idProduct != choice.product) continue;
    Endpoints e;
    if (!find_printer_interface(list[i], e)) continue;
    libusb_device_handle* dev = nullptr;
    if (int rc = libusb_open(list[i], &dev); rc != 0) {
      // The scan goes on after an access error, since another matching device may still open.
      denied = denied || rc == LIBUSB_ERROR_ACCESS;
      continue;
    }
    if (!choice.serial.empty()) {
      unsigned char serial[256] = {};
      // A device with no serial string descriptor cannot match a requested serial. The length
      // leaves one byte of the zeroed buffer, so the string stays terminated.
      int n = desc.iSerialNumber == 0
                  ? -1
                  : libusb_get_string_descriptor_ascii(dev, desc.iSerialNumber, serial, sizeof serial - 1);
      // A handle that fails the serial check is closed, so only the chosen handle stays open.
      if (n < 0 || choice.serial != reinterpret_cast<const char*>(serial)) {
        libusb_close(dev);
        continue;
      }
    }
    chosen = dev;
    ep = e;
  }
  // The list is allocated (holding only its terminator) even when no device is connected.
  if (list != nullptr) libusb_free_device_list(list, 1);
  // Access denied is reported only when no matching device could be opened at all.
  if (chosen == nullptr) {
    libusb_exit(ctx);
    port_fail(denied ? ERROR_ACCESS_DENIED : ERROR_DEVICE_NOT_CONNECTED,
              denied
                  ? "the " + what +
                        " is connected but this user may not open it: add a udev rule that gives access to it"
                  : "no " + what + " is connected: is it plugged in and switched on?");
    return false;
  }
  // The kernel's own printer driver (usblp) holds the interface; it is handed back on release.
  (void)libusb_set_auto_detach_kernel_driver(chosen, 1);
  int rc = libusb_claim_interface(chosen, ep.interface_number);
  // Only a nonzero alternate setting is selected explicitly.
  if (rc == 0 && ep.alt_setting != 0)
    rc = libusb_set_interface_alt_setting(chosen, ep.interface_number, ep.alt_setting);
  if (rc != 0) {
    libusb_close(chosen);
    libusb_exit(ctx);
    // A busy claim means another holder has the interface and becomes ERROR_BUSY; any other claim
    // failure reads as not connected.
    port_fail(rc == LIBUSB_ERROR_BUSY ? ERROR_BUSY : ERROR_DEVICE_NOT_CONNECTED,
              "the " + what + " cannot be used (" + libusb_error_name(rc) +
                  "): is another program printing to it?");
    return false;
  }
  out = {ctx, chosen, ep, "the " + what};
  return true;
}

// Holds a device claimed by open_device for vendor requests until it is destroyed. The destructor
// releases in the same order as UsbSession::close without null checks; open_usb_control only
// builds it from a successful open_device.
class UsbVendorControl final : public UsbControl {
 public:
  explicit UsbVendorControl(OpenedDevice d) : d_(std::move(d)) {}
  ~UsbVendorControl() override {
    libusb_release_interface(d_.dev, d_.ep.interface_number);
    libusb_close(d_.dev);
    libusb_exit(d_.ctx);
  }

  // in[0] is the request number, in[1] and in[2] are the value low byte first, and any bytes after
  // them are the data of a set. So {0x01, 0x34, 0x12} sends request 1 with value 0x1234 and no
  // data.
  bool request(bool set, const BYTE* in, DWORD in_size, BYTE* out, DWORD out_size, DWORD& got) override {
    got = 0;
    // The data length and out_size are capped at 0xFFFF because a control transfer's length is 16
    // bits.
    if (in_size < 3 || in_size - 3 > 0xFFFF || out_size > 0xFFFF)
      return port_fail(ERROR_INVALID_PARAMETER, "a vendor request needs its number and value (3 bytes)");
    const auto type =
        static_cast<std::uint8_t>(static_cast<unsigned>(LIBUSB_REQUEST_TYPE_VENDOR) |
                                  static_cast<unsigned>(LIBUSB_RECIPIENT_INTERFACE) |
                                  static_cast<unsigned>(set ? LIBUSB_ENDPOINT_OUT : LIBUSB_ENDPOINT_IN));
    const auto value = static_cast<std::uint16_t>(in[1] | in[2] << 8);
    // The index is always the claimed printer interface's number.
    const auto index = static_cast<std::uint16_t>(d_.ep.interface_number);
    const int rc =
        set ? libusb_control_transfer(d_.dev, type, in[0], value, index, const_cast<BYTE*>(in + 3),
                                      static_cast<std::uint16_t>(in_size - 3), kUsbControlTimeoutMs)
            : libusb_control_transfer(d_.dev, type, in[0], value, index, out,
                                      static_cast<std::uint16_t>(out_size), kUsbControlTimeoutMs);
    if (rc < 0)
      return port_fail(rc == LIBUSB_ERROR_TIMEOUT ? ERROR_TIMEOUT : ERROR_DEVICE_NOT_CONNECTED,
                       d_.what + " refused a vendor request (" + libusb_error_name(rc) + ")");
    // For a get, rc is the count of bytes received; a set leaves got at 0.
    if (!set) got = static_cast<DWORD>(rc);
    return true;
  }

 private:
  OpenedDevice d_;
};

}  // namespace

// Opens and claims the device for one document, or returns nullptr with the error already recorded
// by open_device.
std::unique_ptr<Session> start_usb_session(const std::u16string& port_name,
                                           const std::u16string& printer_name) {
  OpenedDevice d;
  if (!open_device(port_name, printer_name, d)) return nullptr;
  return std::make_unique<UsbSession>(d.ctx, d.dev, d.ep, d.what);
}

// Same opening as a session, but the claim is held until the returned control is destroyed.
std::unique_ptr<UsbControl> open_usb_control(const std::u16string& port_name,
                                             const std::u16string& printer_name) {
  OpenedDevice d;
  if (!open_device(port_name, printer_name, d)) return nullptr;
  return std::make_unique<UsbVendorControl>(std::move(d));
}

}  // namespace nx::port::detail
