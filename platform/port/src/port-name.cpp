// Which port a port name means.
#include <charconv>

#include "nx/port.h"
#include "nx/strings.h"

namespace nx::port {
namespace {

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool parse_port_name(std::u16string_view name, PortAddress& out, std::string* error) {
  out = PortAddress{};
  if (u16eq_ci(name, u"NUL") || u16eq_ci(name, u"NUL:") || u16eq_ci(name, u"NULL") ||
      u16eq_ci(name, u"NULL:")) {
    out.kind = PortKind::Nul;
    return true;
  }
  if (u16starts_with_ci(name, u"FILE:")) {
    out.kind = PortKind::File;
    out.path = to_utf8(name.substr(5));
    if (out.path.empty())
      return fail(error,
                  "the FILE: port needs a path, e.g. FILE:/home/me/job.prn: set the printer's port again");
    return true;
  }
  if (!name.empty() && name.front() == u'/') {
    out.kind = PortKind::File;
    out.path = to_utf8(name);
    return true;
  }
  // Tested before "USB": the test endpoint's name begins with it too.
  if (u16starts_with_ci(name, u"USBSOCK:")) {
    out.kind = PortKind::UsbSocket;
    out.path = to_utf8(name.substr(8));
    if (out.path.empty())
      return fail(
          error,
          "the USBSOCK: port needs the path of the test printer's socket, e.g. USBSOCK:/tmp/printer.sock");
    return true;
  }
  if (u16starts_with_ci(name, u"USB")) {
    out.kind = PortKind::Usb;
    return true;
  }
  if (u16starts_with_ci(name, u"IP_")) {
    std::string rest = to_utf8(name.substr(3));
    out.kind = PortKind::Tcp;
    out.tcp_port = kDefaultTcpPort;
    if (auto colon = rest.rfind(':'); colon != std::string::npos) {
      const std::string number = rest.substr(colon + 1);
      unsigned value = 0;
      auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
      if (ec != std::errc() || end != number.data() + number.size() || value == 0 || value > 65535)
        return fail(error,
                    "the port number in \"" + to_utf8(name) +
                        "\" is not a number from 1 to 65535: write IP_<address> or IP_<address>:<port>");
      out.tcp_port = static_cast<std::uint16_t>(value);
      rest.resize(colon);
    }
    if (rest.empty())
      return fail(error, "the port \"" + to_utf8(name) +
                             "\" names no address: write IP_<address>, e.g. IP_192.168.1.20");
    out.host = rest;
    return true;
  }
  return fail(error,
              "no port monitor serves port \"" + to_utf8(name) +
                  "\": use FILE:<path>, NUL:, IP_<address>[:<port>], USB<nnn> or USBSOCK:<socket path>");
}

}  // namespace nx::port
