// `nxprint options [-P PRINTER]`: every option of `print -o` with the values the printer offers,
// then every settings record field `--set` takes, with its type and the values the driver keeps.
#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <string>

#include "cli-support.h"
#include "commands.h"
#include "lp-options.h"
#include "nx/paper-tables.h"
#include "nx/settings-fields.h"
#include "nx/strings.h"
#include "print-settings.h"
#include "printer-install.h"

namespace nx::cli {
namespace {

// Passed to printer_from_argument and report_error, so the printer lookup and every error message
// name the `options` command.
constexpr const char* kCmd = "options";

// The values the driver keeps for the fields people set most; the others take what their type
// holds and the merge decides.
struct FieldValues {
  std::string_view name;
  std::string_view values;
};
constexpr std::array<FieldValues, 34> kFieldValues{{
    {"dmOrientation", "1 portrait, 2 landscape"},
    {"dmPaperSize", "a paper code (see media above); 256 user-defined with dmPaperWidth/dmPaperLength"},
    {"dmPaperLength", "0.1 mm, for dmPaperSize=256"},
    {"dmPaperWidth", "0.1 mm, for dmPaperSize=256"},
    {"dmScale", "percent"},
    {"dmCopies", "1..999"},
    {"dmDefaultSource", "a tray code (see media-source above)"},
    {"dmPrintQuality", "600, 1200 (dpi; with dmYResolution)"},
    {"dmDuplex", "1 one-sided, 2 long edge, 3 short edge"},
    {"dmYResolution", "600, 1200"},
    {"dmCollate", "0, 1"},
    {"dmFormName", "a paper name (A4, Letter, ...)"},
    {"dmMediaType", "a media code (see media-type above)"},
    {"ReverseOrder", "0, 1"},
    {"NUP", "1, 2, 4, 6, 9, 16"},
    {"NUPLayoutStyle",
     "1..4 (left-right top-bottom, top-bottom left-right, right-left, top-bottom right-left)"},
    {"TonerSaving", "0, 1"},
    {"Negative", "0, 1"},
    {"NUPBorder", "0 none, 1 solid, 2 dashed"},
    {"Density", "1..7"},
    {"ScaleRatio", "25..400 (percent, with ScaleOption=2)"},
    {"ScaleOption", "0 none, 1 fit to ScaleToPage, 2 zoom by ScaleRatio"},
    {"ScaleToPage", "a paper code"},
    {"DuplexEx", "0 plain, 170 by hand, 173 booklet, 174 booklet without reduction"},
    {"Collate", "0, 1"},
    {"QualityMode", "0..2"},
    {"CenterImage", "0, 1"},
    {"BookletSheets", "1..20"},
    {"BookletBinding", "0 left, 1 right"},
    {"BookletDivideMode", "0 sets of BookletSheets, 1 all pages at once"},
    {"TextAsBlack", "0, 1"},
    {"TwinColorEnable", "0, 1"},
    {"TwinColorDiff", "0..255"},
    {"PJLTimeOut", "60..1800 (seconds)"},
}};

// For integer kinds the range comes from the field's byte size: a signed 2-byte field gives "int16
// -32768..32767", an unsigned 1-byte field "uint8 0..255".
std::string type_words(const SettingsField& f) {
  switch (f.kind) {
    case FieldKind::Signed:
    case FieldKind::Unsigned: {
      const unsigned bits = static_cast<unsigned>(8 * f.size);
      const bool is_signed = f.kind == FieldKind::Signed;
      const long long lo = is_signed ? -(1LL << (bits - 1)) : 0;
      const long long hi = is_signed ? (1LL << (bits - 1)) - 1 : (1LL << bits) - 1;
      return std::string(is_signed ? "int" : "uint") + std::to_string(bits) + " " + std::to_string(lo) +
             ".." + std::to_string(hi);
    }
    case FieldKind::Text:
      // Two bytes per character, one character kept back: a 64-byte field gives "text of at most
      // 31 characters".
      return "text of at most " + std::to_string(f.size / 2 - 1) + " characters";
    case FieldKind::Bytes:
      return std::to_string(f.size) + " bytes in hexadecimal";
  }
  // Reached only when kind holds a value that none of the cases name.
  return "?";
}

// Works for any item type with a string `name` and an integer `code`; two papers named A and B
// with codes 9 and 1 give "A (9), B (1)", and an empty list gives "(none)".
template <typename T>
std::string names(const std::vector<T>& items) {
  std::string s;
  for (const auto& i : items) s += (s.empty() ? "" : ", ") + i.name + " (" + std::to_string(i.code) + ")";
  return s.empty() ? "(none)" : s;
}

int run_options(const std::string& printer_arg) {
  std::string error;
  std::u16string name;
  // A non-OK result from resolving the printer argument is returned unchanged, as that call has
  // already reported it.
  if (const int rc = printer_from_argument(kCmd, printer_arg, name); rc != kExitOk) return rc;
  PrinterHandle printer;
  if (!printer.open(name, error)) {
    report_error(kCmd, error);
    return kExitFailure;
  }
  const auto papers = offered_papers(printer.get());
  // The printer counts as having a duplex unit when at least one offered paper carries the
  // automatic-duplex attribute; the `sides` line below depends on it.
  const bool duplex_unit = std::any_of(papers.begin(), papers.end(), [](const OfferedPaper& p) {
    return (p.attrib & PAPER_ATTRIB_AUTO_DUPLEX) != 0;
  });

  std::cout << "Options of nxprint print for the printer \"" << shown_text(to_utf8(name))
            << "\" (-o NAME=VALUE; -n COPIES for copies):\n";
  // Four options get the values of the open printer in place of their fixed text: papers, trays
  // and media types by name and code, and `sides` when no duplex unit exists.
  for (const LpOption& o : lp_options()) {
    std::string values(o.values);
    if (o.name == "media") values = names(papers) + "; after a comma a media-source or media-type";
    if (o.name == "media-source")
      values = names(offered_trays(printer.get())) + "; or auto, manual, tray-1 ...";
    if (o.name == "media-type") values = names(offered_media(printer.get())) + "; or plain, thick, ...";
    if (o.name == "sides" && !duplex_unit)
      values = "one-sided (the printer has no duplex unit: -o manual-duplex prints two-sided by hand)";
    // An option without values is printed by name alone; a flag takes an optional value and prints
    // "[=VALUE]", any other option prints "=VALUE".
    std::cout << "  " << o.name
              << (values.empty() ? ""
                  : o.flag       ? "[=VALUE]"
                                 : "=VALUE")
              << "\n      " << o.what;
    if (!values.empty()) std::cout << ": " << values;
    std::cout << "\n";
  }

  std::cout << "\nSettings record fields (--set FIELD=VALUE, for experts; a later --set wins over -o):\n";
  for (const SettingsField& f : kSettingsFields) {
    // Fields the driver does not read and reserved fields are left out, as --set on them would
    // change nothing the user can see.
    if (is_unread_settings_field(f.name) || f.name.starts_with("reserved") ||
        f.name.starts_with("dmReserved"))
      continue;
    std::cout << "  " << f.name << "  " << type_words(f);
    const auto known = std::find_if(kFieldValues.begin(), kFieldValues.end(),
                                    [&](const FieldValues& v) { return v.name == f.name; });
    if (known != kFieldValues.end()) std::cout << ": " << known->values;
    std::cout << "\n";
  }
  return kExitOk;
}

}  // namespace

void add_options_command(CLI::App& app, int& exit_code) {
  // The string is held by a shared_ptr because the option writes through its address when the
  // command line is parsed, after this function has returned; the callback's copy keeps it alive.
  auto printer = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("options", "List the options of print and the values a printer offers");
  cmd->add_option("-P,--printer", *printer, "printer (default: nxprint)");
  cmd->callback([printer, &exit_code] { exit_code = run_options(*printer); });
}

}  // namespace nx::cli
