// Installing a printer from a profile, as a driver installation does, and the built-in default
// printer that `nxprint print` creates on first use.
#pragma once

#include <string>
#include <vector>

namespace nx::cli {

struct InstallRequest {
  std::u16string name;
  std::string port;                    // required
  std::string profile = "default";     // profile name or path
  std::vector<std::string> sets;       // "TYPE:NAME=VALUE" or "NAME=VALUE"
  std::vector<std::string> set_files;  // "TYPE:NAME=PATH": the value is the file's first line
  std::string comment, location;
};

// Checks everything (name, port, profile, values, required values, key material, USB binding)
// before anything is written, then adds the printer with the language monitor. Returns an exit
// code (kExitOk, kExitBadInput, kExitFailure) and, on failure, `error`.
int install_printer(const InstallRequest& request, std::string& error);

struct RepairRequest {
  std::u16string name;
  std::string profile;            // empty: the one it was installed from
  std::vector<std::string> sets;  // as for InstallRequest
  std::vector<std::string> set_files;
};

// Puts back the profile's values that the printer's data lacks (after a damaged store was moved
// aside, say) and the values given with --set; the values the printer has keep their settings.
// Returns an exit code and, on failure, `error`; `restored` gets how many values were written.
int repair_printer(const RepairRequest& request, std::string& error, int& restored);

inline constexpr char16_t kDefaultPrinterName[] = u"nxprint";
// Relative, so every run writes into its own current folder.
inline constexpr char kDefaultPrinterPort[] = "FILE:nxprint-out.prn";

// The printer to use when none is named: "nxprint" when installed, else the only installed
// printer; when none is installed the built-in default printer is created (a note goes to
// standard error). Returns an exit code; `name` gets the printer.
int default_printer(std::u16string& name, std::string& error);

}  // namespace nx::cli
