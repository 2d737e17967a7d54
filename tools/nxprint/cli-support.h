// Helpers shared by the printer, job and print commands: messages, open printer handles, printer
// data reads, and where the program finds its driver modules and printer profiles.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nx/printer-profile.h"
#include "nx/spool-admin.h"
#include "nx/wintypes.h"

namespace nx::cli {

// Writes "nxprint <command>: <message>" to standard error.
void report_error(std::string_view command, std::string_view message);

// Text from outside (titles, comments, locations, names) as it may be shown on a terminal: control
// characters, escape sequences and line breaks appear as \n, \e, \x7f, ... so that they can
// neither forge a line of output nor drive the terminal; a backslash is doubled.
std::string shown_text(std::string_view text);

// Reads at most `limit` bytes of a file the user named (a value file, a profile): a file that is
// larger, or a device or pipe that never ends, is refused with a message instead of filling the
// memory.
[[nodiscard]] bool read_bounded_file(const std::filesystem::path& path, std::size_t limit, std::string& out,
                                     std::string& error);
// The first line of a value file (a key, an IV, a password), without its line end.
[[nodiscard]] bool read_value_file(const std::filesystem::path& path, std::string& value, std::string& error);
inline constexpr std::size_t kMaxValueFileBytes = 4096;

// Asks for a secret on the controlling terminal without echo. False with `error` when there is no
// terminal.
[[nodiscard]] bool read_secret_from_terminal(const std::string& prompt, std::string& value,
                                             std::string& error);

// An open spooler handle, closed on destruction.
class PrinterHandle {
 public:
  PrinterHandle() = default;
  ~PrinterHandle();
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  // Opens the printer; false with `error` saying what failed and what to do.
  [[nodiscard]] bool open(std::u16string_view name, std::string& error);
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// The printer a command's -P argument names, or the default printer when it is empty; an exit code
// (the failure is reported for `command`).
int printer_from_argument(std::string_view command, const std::string& argument, std::u16string& name);

// Whether a printer of this name is installed.
bool printer_exists(std::u16string_view name);

// The folder of the running program (empty when /proc is not there).
std::filesystem::path program_folder();

// One printer data value; false when it is missing (or cannot be read).
bool read_printer_value(HANDLE printer, std::u16string_view name, nx::spool::PrinterDataValue& out);

// Values that hold key material or passwords: never shown, never logged.
bool is_secret_value(std::u16string_view name);

// Every printer data value name the drivers, the installation and the port layer use, in the order
// `printer show` lists them (the spooler offers no enumeration of a printer's values).
const std::vector<std::u16string_view>& known_value_names();

// ---- where things are installed ----

enum class Module { RenderDriver, LanguageMonitor, UiDriver };
// The module's file: $NXPRINT_MODULE_DIR, then <program>/../lib/nxprint (installed), then the build
// tree it was built in. Empty with `error` listing the places searched when it is in none.
std::filesystem::path find_module(Module which, std::string& error);

// Folders searched for "<name>.profile": $NXPRINT_PROFILE_DIR, <program>/../share/nxprint/profiles,
// <program>/profiles, the source tree's profiles.
std::vector<std::filesystem::path> profile_folders();
// Loads a profile by name ("network", or "default" for the built-in one) or by path (a name with
// '/' or ending in ".profile"). False with `error`, which lists the known profiles when the name is
// unknown.
[[nodiscard]] bool load_profile(std::string_view name_or_path, nx::profile::PrinterProfile& out,
                                std::string& error);
// Every profile that can be loaded by name, the built-in one first. Profiles that fail to parse are
// reported in `problems`.
std::vector<nx::profile::PrinterProfile> available_profiles(std::vector<std::string>& problems);

}  // namespace nx::cli
