// Installing a printer from a profile and the built-in default printer.
#include "printer-install.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "cli-support.h"
#include "commands.h"
#include "nx/lasterror.h"
#include "nx/port.h"
#include "nx/printer-profile.h"
#include "nx/prnt-encrypt.h"
#include "nx/spool-admin.h"
#include "nx/strings.h"
#include "printer-paths.h"
#include "uidrv-host.h"

namespace nx::cli {
namespace {

using nx::profile::PrinterProfile;
using nx::profile::ValueType;
using nx::spool::PrinterDataValue;

// Counted in UTF-16 code units, since it is compared with the u16string's size().
constexpr std::size_t kMaxPrinterNameChars = 220;

// Stores the message and returns kExitBadInput, so a validation failure can be a single return
// statement.
int bad(std::string& error, std::string message) {
  error = std::move(message);
  return kExitBadInput;
}

// Case-insensitive match by name; the first match wins.
std::vector<PrinterDataValue>::iterator find_value(std::vector<PrinterDataValue>& values,
                                                   std::u16string_view name) {
  return std::find_if(values.begin(), values.end(), [&](const auto& v) { return u16eq_ci(v.name, name); });
}

// Applies one assignment to the printer's values. The type comes from the assignment, else from the
// profile's value or required entry of that name.
bool apply_assignment(const nx::profile::Assignment& a, const PrinterProfile& profile,
                      std::vector<PrinterDataValue>& values, std::string& error) {
  // An explicit type wins. Otherwise the type comes from an existing value's stored type, and then
  // from a required entry of the same name, which overrides the stored type. If several required
  // entries match, the last one wins.
  ValueType type = a.type;
  if (!a.typed) {
    bool known = false;
    if (auto it = find_value(values, a.name); it != values.end())
      known = nx::profile::stored_value_type(*it, type);
    for (const auto& r : profile.required) {
      if (u16eq_ci(r.name, a.name)) {
        type = r.type;
        known = true;
      }
    }
    if (!known) {
      error = "say which type " + to_utf8(a.name) + " has: --set dword:" + to_utf8(a.name) +
              "=..., sz:" + to_utf8(a.name) + "=..., list:" + to_utf8(a.name) +
              "=... or hex:" + to_utf8(a.name) + "=...";
      return false;
    }
  }
  PrinterDataValue v;
  if (!nx::profile::make_value(type, a.name, a.value, v, error)) return false;
  // Replacing keeps the existing name, so for example --set sz:aeskey=... replaces "AESKey" and
  // the value is still stored as "AESKey".
  if (auto it = find_value(values, a.name); it != values.end()) {
    v.name = it->name;  // keep the profile's spelling
    *it = std::move(v);
  } else {
    values.push_back(std::move(v));
  }
  return true;
}

// Applies the --set and --set-file values of a command line; `given` (when not null) gets their
// names.
bool apply_command_line(const std::vector<std::string>& sets, const std::vector<std::string>& set_files,
                        const PrinterProfile& profile, std::vector<PrinterDataValue>& values,
                        std::vector<std::u16string>* given, std::string& error) {
  // Records the name before applying the assignment. Any failure ends the whole command, so a
  // partial list is never used.
  const auto take = [&](const nx::profile::Assignment& a) {
    if (given != nullptr) given->push_back(a.name);
    return apply_assignment(a, profile, values, error);
  };
  // All --set values are applied before all --set-file values. For the same name, the file's
  // content wins, whatever the order on the command line.
  for (const std::string& text : sets) {
    nx::profile::Assignment a;
    if (!nx::profile::parse_assignment(text, a, error) || !take(a)) return false;
  }
  for (const std::string& text : set_files) {
    nx::profile::Assignment a;
    if (!nx::profile::parse_assignment(text, a, error)) return false;
    std::string content;
    // For --set-file, the assignment's value is a path, and the file's content replaces it.
    if (!read_value_file(a.value, content, error)) return false;
    a.value = std::move(content);
    if (!take(a)) return false;
  }
  return true;
}

// Key material must be what the render driver accepts, given as a pair.
bool check_key_material(std::vector<PrinterDataValue>& values, std::string& error) {
  // Having neither value is fine, and having just one is refused. Both values must be REG_SZ and
  // convert through aes_text_to_bytes. The 16-byte buffer is only scratch for that check, and the
  // second conversion overwrites the first.
  const auto key = find_value(values, nx::kAesKeyValueName);
  const auto iv = find_value(values, nx::kAesIvValueName);
  if (key == values.end() && iv == values.end()) return true;
  if (key == values.end() || iv == values.end()) {
    error = "page encryption needs both AESKey and AESIV: give the missing one with --set sz:" +
            std::string(key == values.end() ? "AESKey" : "AESIV") + "=VALUE";
    return false;
  }
  std::array<BYTE, 16> bytes{};
  if (key->type != REG_SZ || iv->type != REG_SZ) {
    error = "AESKey and AESIV are texts: give them as --set sz:AESKey=... and --set sz:AESIV=...";
    return false;
  }
  return nx::aes_text_to_bytes(nx::profile::value_text(*key), "AESKey", bytes, &error) &&
         nx::aes_text_to_bytes(nx::profile::value_text(*iv), "AESIV", bytes, &error);
}

// Only USB ports are checked. Each of the two id values must be present as a REG_DWORD in the
// values about to be installed.
bool check_usb_binding(const nx::port::PortAddress& port, std::vector<PrinterDataValue>& values,
                       std::string& error) {
  if (port.kind != nx::port::PortKind::Usb) return true;
  for (std::u16string_view id : {std::u16string_view(nx::port::kUsbVendorIdValue),
                                 std::u16string_view(nx::port::kUsbProductIdValue)}) {
    auto it = find_value(values, id);
    if (it == values.end() || it->type != REG_DWORD) {
      error =
          "a USB port needs the printer's USB ids: add --set dword:UsbVendorId=0x.... --set "
          "dword:UsbProductId=0x.... (lsusb shows them)";
      return false;
    }
  }
  return true;
}

}  // namespace

// The checks run before anything changes: the name, the port, the profile and command-line values,
// the required values, the key pair, and the USB ids. Driver files are installed next. The printer
// is then added with non-installation values as printer data, and the user-interface driver is
// sent the new-queue events. If any installation value is not readable back afterwards, the
// printer is deleted again.
int install_printer(const InstallRequest& request, std::string& error) {
  const std::u16string& name = request.name;
  if (name.empty()) return bad(error, "the printer needs a name");
  if (name.size() > kMaxPrinterNameChars)
    return bad(error,
               "the printer name is longer than " + std::to_string(kMaxPrinterNameChars) + " characters");
  // name.front() is reachable only because an empty name was refused above. Control characters
  // here are code units below 0x20.
  if (name.front() == u',' || std::any_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20; }))
    return bad(error, "a printer name cannot start with a comma or contain control characters");
  // Checked early so a name clash is reported before any port or profile error. A clash that
  // appears later still surfaces from add_printer below.
  if (printer_exists(name))
    return bad(error, "a printer \"" + to_utf8(name) +
                          "\" is already installed: choose another name, or remove it "
                          "first with nxprint printer delete \"" +
                          to_utf8(name) + "\"");

  if (request.port.empty())
    return bad(error,
               "the printer needs a port: add --port FILE:<path>, NUL:, IP_<address>[:<port>], USB<nnn> or "
               "USBSOCK:<socket path>");
  std::u16string port;
  if (!utf8_to_utf16(request.port, port)) return bad(error, "the port name is not valid UTF-8");
  nx::port::PortAddress address;
  // parse_port_name writes its own message into `error`.
  if (!nx::port::parse_port_name(port, address, &error)) return kExitBadInput;

  PrinterProfile profile;
  if (!load_profile(request.profile, profile, error)) return kExitBadInput;
  std::vector<PrinterDataValue> values = profile.values;

  if (!apply_command_line(request.sets, request.set_files, profile, values, nullptr, error))
    return kExitBadInput;

  // Collects every missing required value, each with its --set hint, so one run reports them all.
  std::string missing;
  for (const auto& r : profile.required) {
    if (find_value(values, r.name) != values.end()) continue;
    missing += "\n  " + to_utf8(r.name) + ": " + r.what + "; add --set " +
               std::string(nx::profile::value_type_name(r.type)) + ":" + to_utf8(r.name) + "=VALUE";
  }
  if (!missing.empty())
    return bad(error, "the profile \"" + profile.name + "\" needs values that only you can give:" + missing);
  if (!check_key_material(values, error) || !check_usb_binding(address, values, error)) return kExitBadInput;
  // From here on, failures come from the installation environment, not the user's input, and
  // return kExitFailure.
  if (!install_driver_files(error)) return kExitFailure;

  const std::filesystem::path monitor = find_module(Module::LanguageMonitor, error);
  if (monitor.empty()) return kExitFailure;
  const std::unique_ptr<UiDriver> uidrv = UiDriver::load(error);
  if (uidrv == nullptr) return kExitFailure;

  nx::spool::PrinterDefinition def;
  def.name = name;
  def.port = port;
  def.driver = profile.driver.empty() ? u"nxprint" : profile.driver;
  def.attributes = profile.attributes;
  def.language_monitor = to_utf16(monitor.string());
  def.comment = to_utf16(request.comment.empty() ? profile.description : request.comment);
  def.location = to_utf16(request.location);
  def.profile = to_utf16(request.profile);
  // The model's values are the installation's driver settings, which the user-interface driver
  // copies into the printer data when the spooler tells it about the new queue; the printer's own
  // values (what it reports, its keys, its USB ids) are the printer data from the start.
  if (!write_driver_settings(def.driver, values, error)) return kExitBadInput;
  for (const PrinterDataValue& v : values)
    if (!is_installation_value(v)) def.data.push_back(v);
  // A printer of that name added by another process since the check above is reported as bad
  // input, like the early clash.
  if (!nx::spool::add_printer(def, &error))
    return GetLastError() == ERROR_PRINTER_ALREADY_EXISTS ? kExitBadInput : kExitFailure;
  // As the spooler does for a new queue: initialise, then its configuration.
  const bool told = uidrv->printer_event(name, PRINTER_EVENT_INITIALIZE) &&
                    uidrv->printer_event(name, PRINTER_EVENT_ATTRIBUTES_CHANGED);
  std::string lost;
  if (told) {
    PrinterHandle handle;
    if (!handle.open(name, error)) return kExitFailure;
    // Each installation value must now be readable from the printer data. Names that cannot be
    // read are collected for the message.
    for (const PrinterDataValue& v : values) {
      PrinterDataValue now;
      if (is_installation_value(v) && !read_printer_value(handle.get(), v.name, now))
        lost += (lost.empty() ? "" : ", ") + to_utf8(v.name);
    }
  }
  // Rolls back by deleting the printer. The message says whether that worked, or gives the reason
  // it did not.
  if (!told || !lost.empty()) {
    std::string why;
    const bool removed = nx::spool::delete_printer(name, &why);
    error = "the user-interface driver did not take over the printer's installation data" +
            (lost.empty() ? std::string() : " (" + lost + " missing)") +
            (removed ? "; the printer was not added" : "; remove the half-added printer: " + why);
    return kExitFailure;
  }
  (void)create_default_watermarks(name);
  return kExitOk;
}

// `restored` counts every value written, including values the command line forced over existing
// ones. If a write fails partway, earlier writes stay and `restored` says how many there were.
// Unlike install, values are written straight into the printer data with SetPrinterData.
int repair_printer(const RepairRequest& request, std::string& error, int& restored) {
  restored = 0;
  nx::spool::PrinterSummary summary;
  if (!nx::spool::get_printer(request.name, summary, &error)) return kExitBadInput;
  const std::string name = to_utf8(summary.definition.name);
  // --profile overrides the profile name remembered at installation.
  std::string profile_name = request.profile.empty() ? to_utf8(summary.definition.profile) : request.profile;
  if (profile_name.empty())
    return bad(error, "\"" + name +
                          "\" was installed before printers remembered their profile: say which one it was "
                          "installed from with --profile NAME (nxprint printer profiles lists them)");
  PrinterProfile profile;
  if (!load_profile(profile_name, profile, error)) return kExitBadInput;
  std::vector<PrinterDataValue> values = profile.values;
  std::vector<std::u16string> given;
  if (!apply_command_line(request.sets, request.set_files, profile, values, &given, error))
    return kExitBadInput;
  PrinterHandle handle;
  if (!handle.open(summary.definition.name, error)) return kExitFailure;
  // Reads the printer's data each time it is called, so it reflects the state before this loop's
  // own writes.
  const auto present = [&](std::u16string_view value_name) {
    PrinterDataValue v;
    return read_printer_value(handle.get(), value_name, v);
  };
  std::string missing;
  for (const auto& r : profile.required) {
    // A required value counts as present if the printer still has it or the profile or command
    // line supplies it.
    if (present(r.name) || find_value(values, r.name) != values.end()) continue;
    missing += "\n  " + to_utf8(r.name) + ": " + r.what + "; add --set " +
               std::string(nx::profile::value_type_name(r.type)) + ":" + to_utf8(r.name) + "=VALUE";
  }
  if (!missing.empty()) return bad(error, "\"" + name + "\" lost values that only you can give:" + missing);
  if (!check_key_material(values, error)) return kExitBadInput;
  if (!install_driver_files(error)) return kExitFailure;
  place_installation_paths(values);
  // The user's settings stay: only what is missing comes back, and what the command line gives.
  for (const PrinterDataValue& v : values) {
    const bool asked =
        std::any_of(given.begin(), given.end(), [&](const auto& g) { return u16eq_ci(g, v.name); });
    // A value already present is kept unless its name was given on the command line
    // (case-insensitive).
    if (!asked && present(v.name)) continue;
    const DWORD rc = SetPrinterData(handle.get(), v.name.c_str(), v.type, v.data.data(),
                                    static_cast<DWORD>(v.data.size()));
    if (rc != ERROR_SUCCESS) {
      error = "cannot write " + to_utf8(v.name) + " of \"" + name + "\" (error " + std::to_string(rc) +
              "): " + nx::spool::last_spool_error();
      return kExitFailure;
    }
    ++restored;
  }
  return kExitOk;
}

// The choice goes in this order: a printer named kDefaultPrinterName (case-insensitive), else the
// only installed printer. When several printers are installed and none has that name, it refuses.
// When none is installed, it installs the default printer.
int default_printer(std::u16string& name, std::string& error) {
  const std::vector<nx::spool::PrinterSummary> printers = nx::spool::list_printers();
  for (const auto& p : printers) {
    if (u16eq_ci(p.definition.name, kDefaultPrinterName)) {
      name = p.definition.name;
      return kExitOk;
    }
  }
  if (printers.size() == 1) {
    name = printers.front().definition.name;
    return kExitOk;
  }
  if (!printers.empty()) {
    return bad(error,
               std::to_string(printers.size()) +
                   " printers are installed and none is called nxprint: choose one with -P NAME (nxprint "
                   "printer list shows them)");
  }
  InstallRequest request;
  request.name = kDefaultPrinterName;
  request.port = kDefaultPrinterPort;
  const int rc = install_printer(request, error);
  // Another process may have installed it meanwhile; that one is as good.
  if (rc != kExitOk && !printer_exists(kDefaultPrinterName)) return rc;
  if (rc == kExitOk) {
    std::cerr
        << "nxprint: installed the default printer \"nxprint\" (built-in profile); it writes each job to "
           "nxprint-out.prn in the current folder (change that with nxprint printer set nxprint --port "
           "PORT)\n";
  }
  // Set to the constant's spelling, not necessarily the spelling under which another process
  // installed it.
  name = kDefaultPrinterName;
  error.clear();
  return kExitOk;
}

}  // namespace nx::cli
