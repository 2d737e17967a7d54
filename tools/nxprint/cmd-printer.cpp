// `nxprint printer ...`: installing, listing, showing, changing and removing printers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli-support.h"
#include "commands.h"
#include "nx/lasterror.h"
#include "nx/port.h"
#include "nx/printer-profile.h"
#include "nx/prnt-encrypt.h"
#include "nx/spool-admin.h"
#include "nx/strings.h"
#include "print-settings.h"
#include "printer-install.h"

namespace nx::cli {
namespace {

using nx::spool::PrinterDataValue;

// Holds the parsed options of one `printer` subcommand. Each subcommand gets its own instance,
// which CLI11 fills during parsing before that subcommand's callback reads it. Any field a
// subcommand does not register stays at its default.
struct PrinterArgs {
  std::string name;
  std::string port;
  // Defaults to "default", which `add` shows in its help through capture_default_str. `repair`
  // clears it, so an empty profile is what reaches repair_printer when no --profile is given.
  std::string profile = "default";
  std::vector<std::string> sets;
  std::vector<std::string> set_files;
  std::vector<std::string> unsets;
  std::vector<std::string> values;  // show: the values to show; set: the assignments
  std::string comment, location;
};

// Formats as lower-case hex with a 0x prefix; for example 40 gives "0x28". The widest 32-bit
// value, "0xffffffff", plus its terminator fits in the 16-byte buffer.
std::string hex(DWORD v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// Always starts with the raw hex, then names any of the four known attribute bits in a fixed
// order. Other set bits show only in the hex, and with no known bit the result is the hex alone.
std::string attribute_words(DWORD a) {
  std::string words;
  // Adds the ", " separator only after the first word, so one bit gives "0x.. (local)" and not a
  // leading comma.
  const auto add = [&](DWORD bit, const char* word) {
    if (a & bit) words += (words.empty() ? "" : ", ") + std::string(word);
  };
  add(PRINTER_ATTRIBUTE_LOCAL, "local");
  add(PRINTER_ATTRIBUTE_NETWORK, "network");
  add(PRINTER_ATTRIBUTE_ENABLE_BIDI, "bidirectional");
  add(PRINTER_ATTRIBUTE_WORK_OFFLINE, "offline");
  return hex(a) + (words.empty() ? "" : " (" + words + ")");
}

// Zero returns "ready" without any hex. Otherwise it works like attribute_words: hex first, then a
// word for each table bit that is set, in table order.
std::string status_words(DWORD s) {
  if (s == 0) return "ready";
  // The table order sets the word order. For example, a status with both the paper-out and
  // printing bits reads "(paper out, printing)".
  static const std::pair<DWORD, const char*> kWords[] = {
      {PRINTER_STATUS_ERROR, "error"},
      {PRINTER_STATUS_PAPER_JAM, "paper jam"},
      {PRINTER_STATUS_PAPER_OUT, "paper out"},
      {PRINTER_STATUS_PAPER_PROBLEM, "paper problem"},
      {PRINTER_STATUS_OFFLINE, "offline"},
      {PRINTER_STATUS_BUSY, "busy"},
      {PRINTER_STATUS_PRINTING, "printing"},
      {PRINTER_STATUS_WARMING_UP, "warming up"},
      {PRINTER_STATUS_TONER_LOW, "toner low"},
      {PRINTER_STATUS_NO_TONER, "no toner"},
      {PRINTER_STATUS_USER_INTERVENTION, "needs attention"},
      {PRINTER_STATUS_DOOR_OPEN, "door open"}};
  std::string words;
  for (const auto& [bit, word] : kWords)
    if (s & bit) words += (words.empty() ? "" : ", ") + std::string(word);
  return hex(s) + (words.empty() ? "" : " (" + words + ")");
}

// A value for people; secrets show only that they are set.
std::string shown_value(const PrinterDataValue& v, std::string& type) {
  // The type is worked out before the secret check, so a hidden key still reports its stored type.
  // An unrecognised stored type shows as "?".
  nx::profile::ValueType t;
  type = nx::profile::stored_value_type(v, t) ? std::string(nx::profile::value_type_name(t)) : "?";
  if (is_secret_value(v.name)) return "(set, hidden)";
  return nx::profile::describe_value(v);
}

// Converts the UTF-8 name from the command line into the UTF-16 the spooler calls take. On failure
// it sets a fixed message and returns false.
bool to_name(const std::string& text, std::u16string& out, std::string& error) {
  if (!utf8_to_utf16(text, out)) {
    error = "the printer name is not valid UTF-8";
    return false;
  }
  return true;
}

// Opens an installed printer for a command; unknown printers are bad input.
int open_existing(const std::string& name, std::u16string& wide, PrinterHandle& handle, std::string& error) {
  // Gives three outcomes: bad input when the name is not UTF-8 or no such printer is installed,
  // failure when the open itself fails (with handle.open's error), and ok otherwise.
  if (!to_name(name, wide, error)) return kExitBadInput;
  // Checking existence first lets a mistyped name get the hint toward `printer list` rather than a
  // bare open error.
  if (!printer_exists(wide)) {
    error = "there is no printer \"" + name + "\": nxprint printer list shows the installed printers";
    return kExitBadInput;
  }
  return handle.open(wide, error) ? kExitOk : kExitFailure;
}

// A printer on a USB port tells its errors (paper out, jams) while it prints; on a desktop the
// status monitor shows them. Offered once it would help: a display is there and the status monitor
// is not registered for the session yet.
void offer_status_monitor(const std::string& port) {
  // rfind with position 0 is a prefix test, so "USB001" matches and "XUSB" does not.
  const bool usb = port.rfind("USB", 0) == 0;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A display variable that is set but empty counts as no display.
  const bool display = (x != nullptr && *x != 0) || (wayland != nullptr && *wayland != 0);
  if (!usb || !display) return;
  std::filesystem::path config;
  // XDG_CONFIG_HOME is used only when it is an absolute path; otherwise HOME/.config is used. When
  // neither is usable, config stays empty and the hint is always printed.
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c != nullptr && *c == '/') {
    config = c;
  } else if (const char* h = std::getenv("HOME"); h != nullptr && *h != 0) {
    config = std::filesystem::path(h) / ".config";
  }
  std::error_code ec;
  // The error_code keeps filesystem errors from throwing. An error makes exists return false, so
  // the hint is printed.
  if (!config.empty() && std::filesystem::exists(config / "autostart" / "statusmon.desktop", ec)) return;
  std::cout << "to see this printer's errors on your desktop while it prints, register the status monitor "
               "for your session: statusmon install\n";
}

// Copies the parsed options into an InstallRequest and returns install_printer's own exit code
// when the install fails. Only after a successful install does it run the capability query and the
// status monitor hint.
int run_add(const PrinterArgs& args) {
  InstallRequest request;
  std::string error;
  if (!to_name(args.name, request.name, error)) {
    report_error("printer add", error);
    return kExitBadInput;
  }
  request.port = args.port;
  request.profile = args.profile;
  request.sets = args.sets;
  request.set_files = args.set_files;
  request.comment = args.comment;
  request.location = args.location;
  const int rc = install_printer(request, error);
  if (rc != kExitOk) {
    report_error("printer add", error);
    return rc;
  }
  std::cout << "added printer \"" << args.name << "\" (profile " << args.profile << ", port " << args.port
            << ")\n";
  // A printer that can be asked is asked once what it has, so the first job already offers only that.
  if (args.port.starts_with("USB") || args.port.starts_with("IP_")) {
    std::string said;
    // A failed query does not fail the command: `said` carries the reason, and the exit code stays
    // ok because the printer is already installed.
    if (ask_new_printer(request.name, said))
      std::cout << "the printer reported " << said << "\n";
    else
      std::cout << "the printer did not answer the capability query (" << said << "); nxprint printer caps "
                << args.name << " --query asks again\n";
  }
  offer_status_monitor(args.port);
  return kExitOk;
}

int run_list() {
  // Lists the printers in a table, one row each, and stars the printer `print` uses without -P.
  const auto printers = nx::spool::list_printers();
  if (printers.empty()) {
    std::cout
        << "no printers are installed; nxprint print installs the default printer \"nxprint\" on first use, "
           "nxprint printer add installs others\n";
    return kExitOk;
  }
  // The printer `print` takes without -P (the same rule as default_printer, without installing).
  std::u16string chosen;
  // Compares names without regard to case. If several names match, the last one in the list is
  // kept.
  for (const auto& p : printers)
    if (u16eq_ci(p.definition.name, kDefaultPrinterName)) chosen = p.definition.name;
  // If no printer has the default name, a single installed printer becomes the choice. With two or
  // more and none named as the default, nothing is starred and the footnote is left out.
  if (chosen.empty() && printers.size() == 1) chosen = printers.front().definition.name;

  std::vector<std::vector<std::string>> rows{{"NAME", "PORT", "JOBS", "STATUS", "DRIVER"}};
  for (const auto& p : printers) {
    // An exact comparison is enough here because `chosen` was copied from this same list.
    const bool is_default = !chosen.empty() && p.definition.name == chosen;
    rows.push_back({shown_text(to_utf8(p.definition.name)) + (is_default ? " *" : ""),
                    shown_text(to_utf8(p.definition.port)), std::to_string(p.jobs),
                    p.status == 0 ? "ready" : status_words(p.status), to_utf8(p.definition.driver)});
  }
  // Each column is as wide as its longest cell, header included, measured by std::string::size().
  std::vector<std::size_t> width(rows.front().size(), 0);
  for (const auto& r : rows)
    for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
  for (const auto& r : rows) {
    std::string line;
    for (std::size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      // Pads each cell to its column width plus two spaces, except the last, so lines end without
      // trailing spaces. In a column 7 wide, "lp" gets 7 spaces after it.
      if (i + 1 < r.size()) line += std::string(width[i] - r[i].size() + 2, ' ');
    }
    std::cout << line << "\n";
  }
  if (!chosen.empty()) std::cout << "* used when no printer is named (-P)\n";
  return kExitOk;
}

// Has two modes: with VALUE arguments it prints only those values, otherwise a full summary
// followed by every known printer data value.
int run_show(const PrinterArgs& args) {
  std::u16string name;
  PrinterHandle handle;
  std::string error;
  if (int rc = open_existing(args.name, name, handle, error); rc != kExitOk) {
    report_error("printer show", error);
    return rc;
  }
  if (!args.values.empty()) {
    // A missing value is reported and the loop goes on, so the values that exist are still
    // printed. The exit code becomes bad input if any value was missing.
    int rc = kExitOk;
    for (const std::string& v : args.values) {
      PrinterDataValue value;
      if (!read_printer_value(handle.get(), to_utf16(v), value)) {
        report_error("printer show", "the printer \"" + args.name + "\" has no value " + v);
        rc = kExitBadInput;
        continue;
      }
      std::string type;
      const std::string text = shown_value(value, type);
      std::cout << shown_text(v) << " " << type << " " << shown_text(text) << "\n";
    }
    return rc;
  }
  nx::spool::PrinterSummary summary;
  // The printer was already found to exist, so a failure here is a spooler failure and not bad
  // input.
  if (!nx::spool::get_printer(name, summary, &error)) {
    report_error("printer show", error);
    return kExitFailure;
  }
  const auto& d = summary.definition;
  std::cout << "printer     " << shown_text(to_utf8(d.name)) << "\n"
            << "port        " << shown_text(to_utf8(d.port)) << "\n"
            << "driver      " << to_utf8(d.driver) << "\n"
            << "attributes  " << attribute_words(d.attributes) << "\n"
            << "monitor     " << (d.language_monitor.empty() ? "(none)" : to_utf8(d.language_monitor))
            << "\n";
  if (!d.comment.empty()) std::cout << "comment     " << shown_text(to_utf8(d.comment)) << "\n";
  if (!d.location.empty()) std::cout << "location    " << shown_text(to_utf8(d.location)) << "\n";
  std::cout << "status      " << status_words(summary.status) << "\n"
            << "jobs        " << summary.jobs << "\n";
  // What the values below mean in the names people choose from.
  const auto listed = [](const auto& items) {
    std::string s;
    // Prints each offered item as "name (code)", separated by commas. An empty list prints
    // "(none)".
    for (const auto& i : items) s += (s.empty() ? "" : ", ") + i.name + " (" + std::to_string(i.code) + ")";
    return s.empty() ? std::string("(none)") : s;
  };
  std::cout << "papers      " << listed(offered_papers(handle.get())) << "\n"
            << "trays       " << listed(offered_trays(handle.get())) << "\n"
            << "media types " << listed(offered_media(handle.get())) << "\n"
            << "printer data:\n";
  // Only names from known_value_names are shown, in that order. Names the printer does not store
  // are skipped without a message.
  for (std::u16string_view value_name : known_value_names()) {
    PrinterDataValue value;
    if (!read_printer_value(handle.get(), value_name, value)) continue;
    std::string type;
    const std::string text = shown_value(value, type);
    char line[64];
    // Left-aligns the name in 18 columns and the type in 6. Longer names push the rest of the line
    // to the right, and snprintf keeps the whole prefix within the 64-byte buffer.
    std::snprintf(line, sizeof line, "  %-18s %-6s ", to_utf8(value_name).c_str(), type.c_str());
    std::cout << line << shown_text(text) << "\n";
  }
  return kExitOk;
}

// Builds every change, checks removals, the key pair and the port, and only then writes: values
// first, then removals, then the port.
int run_set(const PrinterArgs& args) {
  const char* cmd = "printer set";
  std::u16string name;
  PrinterHandle handle;
  std::string error;
  if (int rc = open_existing(args.name, name, handle, error); rc != kExitOk) {
    report_error(cmd, error);
    return rc;
  }
  // With no assignment, file, removal or port the command is a usage error, and nothing is read or
  // written.
  if (args.values.empty() && args.set_files.empty() && args.unsets.empty() && args.port.empty()) {
    report_error(cmd, "nothing to change: give TYPE:NAME=VALUE assignments, --set-file, --unset or --port");
    return kExitUsage;
  }

  // Everything is checked before anything is written.
  std::vector<PrinterDataValue> changes;
  // A typed assignment uses its given type. An untyped NAME=VALUE takes the type of the value
  // already stored and fails when that value is missing or its type is not recognised. make_value
  // then turns the text into the stored bytes.
  const auto add_change = [&](nx::profile::Assignment a) -> bool {
    nx::profile::ValueType type = a.type;
    if (!a.typed) {
      PrinterDataValue stored;
      if (!read_printer_value(handle.get(), a.name, stored) ||
          !nx::profile::stored_value_type(stored, type)) {
        error = "the printer has no value " + to_utf8(a.name) +
                " yet: say its type, e.g. dword:" + to_utf8(a.name) + "=... or sz:" + to_utf8(a.name) +
                "=...";
        return false;
      }
      // A key may happen to look like a number list; it is a text all the same.
      if (type == nx::profile::ValueType::List && is_secret_value(a.name)) type = nx::profile::ValueType::Sz;
    }
    PrinterDataValue v;
    if (!nx::profile::make_value(type, a.name, a.value, v, error)) return false;
    changes.push_back(std::move(v));
    return true;
  };
  for (const std::string& text : args.values) {
    nx::profile::Assignment a;
    if (!nx::profile::parse_assignment(text, a, error) || !add_change(std::move(a))) {
      report_error(cmd, error);
      return kExitBadInput;
    }
  }
  // The value part of TYPE:NAME=FILE is a path. read_value_file reads that file and its content
  // replaces the path before the change is built.
  for (const std::string& text : args.set_files) {
    nx::profile::Assignment a;
    std::string content;
    bool ok = nx::profile::parse_assignment(text, a, error);
    if (ok) ok = read_value_file(a.value, content, error);
    if (ok) {
      a.value = content;
      ok = add_change(std::move(a));
    }
    if (!ok) {
      report_error(cmd, error);
      return kExitBadInput;
    }
  }
  std::vector<std::u16string> unsets;
  for (const std::string& u : args.unsets) {
    PrinterDataValue stored;
    // A removal is accepted only for a value the printer has now.
    if (!read_printer_value(handle.get(), to_utf16(u), stored)) {
      report_error(cmd, "the printer has no value " + u + " to remove");
      return kExitBadInput;
    }
    unsets.push_back(to_utf16(u));
  }
  // The key material as it will be: changed values, else the stored ones.
  const auto final_text = [&](std::u16string_view value_name, std::string& text) -> bool {
    // Changes are searched first, so a value that is both set and unset counts as set. Names match
    // without regard to case.
    for (const auto& c : changes) {
      if (u16eq_ci(c.name, value_name)) {
        text = nx::profile::value_text(c);
        return true;
      }
    }
    // A removed value counts as absent even though it is still stored until the writes below.
    for (const auto& u : unsets)
      if (u16eq_ci(u, value_name)) return false;
    PrinterDataValue stored;
    if (!read_printer_value(handle.get(), value_name, stored)) return false;
    text = nx::profile::value_text(stored);
    return true;
  };
  std::string key, iv;
  const bool has_key = final_text(nx::kAesKeyValueName, key), has_iv = final_text(nx::kAesIvValueName, iv);
  // Key and IV must both be present or both absent after the change. For example, `--unset AESKey`
  // while AESIV stays stored is refused before anything is written.
  if (has_key != has_iv) {
    report_error(cmd, "page encryption needs both AESKey and AESIV: set or remove them together");
    return kExitBadInput;
  }
  std::array<BYTE, 16> bytes{};
  // Both texts go through aes_text_to_bytes only to check them. The bytes buffer is not written to
  // the printer.
  if (has_key && (!nx::aes_text_to_bytes(key, "AESKey", bytes, &error) ||
                  !nx::aes_text_to_bytes(iv, "AESIV", bytes, &error))) {
    report_error(cmd, error);
    return kExitBadInput;
  }
  std::u16string port;
  if (!args.port.empty()) {
    nx::port::PortAddress address;
    // The port is parsed only to check its form, and `address` is not used afterwards. When the
    // error text is still empty, the message falls back to the UTF-8 one.
    if (!utf8_to_utf16(args.port, port) || !nx::port::parse_port_name(port, address, &error)) {
      report_error(cmd, error.empty() ? "the port name is not valid UTF-8" : error);
      return kExitBadInput;
    }
  }

  std::string done;
  // A write failing partway returns at once, so values written before it stay written.
  for (const auto& c : changes) {
    const DWORD rc = SetPrinterData(handle.get(), c.name.c_str(), c.type, c.data.data(),
                                    static_cast<DWORD>(c.data.size()));
    if (rc != ERROR_SUCCESS) {
      report_error(cmd, "cannot set " + to_utf8(c.name) + " (error " + std::to_string(rc) +
                            "): " + nx::spool::last_spool_error());
      return kExitFailure;
    }
    // Builds the summary line, for example "set AESKey, AESIV, removed Foo; port USB001".
    done += (done.empty() ? "set " : ", ") + to_utf8(c.name);
  }
  for (const auto& u : unsets) {
    const DWORD rc = DeletePrinterData(handle.get(), u.c_str());
    if (rc != ERROR_SUCCESS) {
      report_error(cmd, "cannot remove " + to_utf8(u) + " (error " + std::to_string(rc) + ")");
      return kExitFailure;
    }
    done += (done.empty() ? "removed " : ", removed ") + to_utf8(u);
  }
  if (!port.empty()) {
    // The port change goes through the spooler by printer name rather than through the open
    // handle.
    if (!nx::spool::set_port(name, port, &error)) {
      report_error(cmd, error);
      return kExitFailure;
    }
    done += (done.empty() ? "port " : "; port ") + args.port;
  }
  std::cout << "printer \"" << args.name << "\": " << done << "\n";
  return kExitOk;
}

int run_delete(const PrinterArgs& args) {
  std::u16string name;
  std::string error;
  // An empty error means the name converted and the printer simply does not exist, so the
  // existence message is used. Otherwise the conversion message is shown.
  if (!to_name(args.name, name, error) || !printer_exists(name)) {
    report_error("printer delete", error.empty() ? "there is no printer \"" + args.name +
                                                       "\": nxprint printer list shows the installed printers"
                                                 : error);
    return kExitBadInput;
  }
  if (!nx::spool::delete_printer(name, &error)) {
    report_error("printer delete", error);
    return kExitFailure;
  }
  std::cout << "removed printer \"" << args.name << "\"\n";
  return kExitOk;
}

// Prints each available profile with the values it needs given through --set. Problems found while
// loading profiles are reported after the list, and any problem makes the exit code bad input even
// though the valid profiles were listed.
int run_profiles() {
  std::vector<std::string> problems;
  for (const auto& p : available_profiles(problems)) {
    std::cout << p.name << ": " << p.description << "\n";
    for (const auto& r : p.required)
      std::cout << "    needs --set " << nx::profile::value_type_name(r.type) << ":" << to_utf8(r.name)
                << "=... (" << r.what << ")\n";
  }
  for (const auto& problem : problems) report_error("printer profiles", problem);
  return problems.empty() ? kExitOk : kExitBadInput;
}

int run_repair(const PrinterArgs& args) {
  RepairRequest request;
  std::string error;
  if (!to_name(args.name, request.name, error)) {
    report_error("printer repair", error);
    return kExitBadInput;
  }
  request.profile = args.profile;
  request.sets = args.sets;
  request.set_files = args.set_files;
  int restored = 0;
  // repair_printer reports through `restored` how many values it put back, and its exit code is
  // returned unchanged on failure.
  if (const int rc = repair_printer(request, error, restored); rc != kExitOk) {
    report_error("printer repair", error);
    return rc;
  }
  std::cout << "repaired printer \"" << shown_text(args.name) << "\": " << restored
            << (restored == 1 ? " value" : " values") << " put back, the others kept as they were\n";
  return kExitOk;
}

}  // namespace

// Registers the printer subcommands. Each argument struct sits in a shared_ptr held by its
// callback lambda, so it outlives this function until parsing fills it. exit_code is captured by
// reference, so it must outlive the parse that runs the callbacks.
void add_printer_commands(CLI::App& app, int& exit_code) {
  CLI::App* printer = app.add_subcommand("printer", "Install, list, show, change and remove printers");
  // Exactly one subcommand is required, so a bare `nxprint printer` is a usage error.
  printer->require_subcommand(1);

  auto add_args = std::make_shared<PrinterArgs>();
  CLI::App* add = printer->add_subcommand("add", "Install a printer from a profile");
  add->add_option("NAME", add_args->name, "the printer's name")->required();
  add->add_option(
      "--port", add_args->port,
      "where its jobs go: FILE:<path>, NUL:, IP_<address>[:<port>], USB<nnn> or USBSOCK:<socket>");
  add->add_option("--profile", add_args->profile,
                  "printer profile: a name (nxprint printer profiles) or a file")
      ->capture_default_str();
  add->add_option("--set", add_args->sets,
                  "printer data value TYPE:NAME=VALUE (TYPE dword, sz, list or hex)");
  add->add_option("--set-file", add_args->set_files,
                  "printer data value TYPE:NAME=FILE, read from the file's first line (keeps keys off the "
                  "command line)");
  add->add_option("--comment", add_args->comment, "comment (default: the profile's description)");
  add->add_option("--location", add_args->location, "where the printer is");
  add->callback([add_args, &exit_code] { exit_code = run_add(*add_args); });

  CLI::App* list = printer->add_subcommand("list", "List the installed printers");
  list->callback([&exit_code] { exit_code = run_list(); });

  auto show_args = std::make_shared<PrinterArgs>();
  CLI::App* show = printer->add_subcommand("show", "Show a printer and its printer data (keys stay hidden)");
  show->add_option("NAME", show_args->name, "the printer")->required();
  show->add_option("VALUE", show_args->values, "show only these printer data values");
  show->callback([show_args, &exit_code] { exit_code = run_show(*show_args); });

  auto set_args = std::make_shared<PrinterArgs>();
  CLI::App* set = printer->add_subcommand("set", "Change a printer's printer data or port");
  set->add_option("NAME", set_args->name, "the printer")->required();
  set->add_option("VALUE", set_args->values,
                  "TYPE:NAME=VALUE, or NAME=VALUE for a value the printer has (its type is kept)");
  set->add_option("--set-file", set_args->set_files, "TYPE:NAME=FILE: the value from the file's first line");
  set->add_option("--unset", set_args->unsets, "remove this printer data value");
  set->add_option("--port", set_args->port, "new port");
  set->callback([set_args, &exit_code] { exit_code = run_set(*set_args); });

  auto delete_args = std::make_shared<PrinterArgs>();
  CLI::App* del = printer->add_subcommand("delete", "Remove a printer, its printer data and its jobs");
  del->add_option("NAME", delete_args->name, "the printer")->required();
  del->callback([delete_args, &exit_code] { exit_code = run_delete(*delete_args); });

  auto repair_args = std::make_shared<PrinterArgs>();
  // Clears the "default" profile so an empty value reaches run_repair when --profile is not given.
  repair_args->profile.clear();
  CLI::App* repair = printer->add_subcommand(
      "repair", "Put back a printer's lost printer data from its profile, keeping the values it still has");
  repair->add_option("NAME", repair_args->name, "the printer")->required();
  repair->add_option("--profile", repair_args->profile,
                     "the profile it was installed from (default: as recorded)");
  repair->add_option("--set", repair_args->sets, "printer data value TYPE:NAME=VALUE, as for printer add");
  repair->add_option("--set-file", repair_args->set_files,
                     "printer data value TYPE:NAME=FILE, as for printer add");
  repair->callback([repair_args, &exit_code] { exit_code = run_repair(*repair_args); });

  // Adds the caps subcommand under the same `printer` command, sharing the same exit code.
  add_printer_caps_command(*printer, exit_code);

  CLI::App* profiles = printer->add_subcommand("profiles", "List the printer profiles printer add can use");
  profiles->callback([&exit_code] { exit_code = run_profiles(); });
}

}  // namespace nx::cli
