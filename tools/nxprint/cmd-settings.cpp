// nxprint settings: the printer's document property sheet, as an application opens it from its
// print dialog; OK and Apply save the settings for later print commands.
#include <cstdlib>
#include <iostream>
#include <memory>

#include "cli-support.h"
#include "commands.h"
#include "nx/settings-record.h"
#include "nx/strings.h"
#include "uidrv-host.h"

namespace nx::cli {
namespace {

// Names the command in every message passed to report_error from this file.
constexpr std::string_view kCmd = "settings";

struct SettingsArgs {
  std::string printer;
  bool defaults = false;
};

// An empty value counts as unset for each variable, so DISPLAY= alone does not open the sheet.
bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v != nullptr && *v != 0) return true;
  // A front end chosen on purpose (headless for tests) shows the sheet without a display.
  const char* ui = std::getenv("NXPRINT_UI");
  return ui != nullptr && std::string_view(ui) == "headless";
}

int run_settings(const SettingsArgs& args) {
  // Checked before the printer is opened or the driver loaded, so a machine with no desktop gets
  // the hint without touching either.
  if (!has_display()) {
    report_error(
        kCmd,
        "the settings window needs a desktop, and there is no display here (DISPLAY and "
        "WAYLAND_DISPLAY are not set); choose settings per job with nxprint print --set FIELD=VALUE");
    return kExitFailure;
  }
  std::u16string name;
  // A printer name that cannot be resolved returns that function's own exit code unchanged.
  if (const int rc = printer_from_argument(kCmd, args.printer, name); rc != kExitOk) return rc;
  std::string error;
  PrinterHandle handle;
  if (!handle.open(name, error)) {
    report_error(kCmd, error);
    return kExitFailure;
  }
  const std::unique_ptr<UiDriver> driver = UiDriver::load(error);
  if (driver == nullptr) {
    report_error(kCmd, error);
    return kExitFailure;
  }
  // Only the user's settings fall back to the printer defaults when nothing is saved; with
  // --defaults an empty record stays empty.
  const SavedSettings which = args.defaults ? SavedSettings::PrinterDefaults : SavedSettings::User;
  std::vector<BYTE> saved = read_saved_settings(handle.get(), name, which);
  if (saved.empty() && which == SavedSettings::User)
    saved = read_saved_settings(handle.get(), name, SavedSettings::PrinterDefaults);
  // The sheet starts from what was saved; the driver checks that record as it merges it.
  std::vector<BYTE> in(std::max(saved.size(), sizeof(ENVIRONMENT)), 0);
  // The buffer is zero-filled to at least sizeof(ENVIRONMENT), so a shorter saved record (say 100
  // bytes) is copied in front and the rest stays zero.
  std::copy(saved.begin(), saved.end(), in.begin());
  ENVIRONMENT out{};
  // DM_PROMPT shows the dialog and DM_COPY writes the result to out.dm; with nothing saved no
  // input record is passed at all.
  const LONG rc = driver->document_properties(
      handle.get(), name, &out.dm, saved.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(in.data()),
      DM_PROMPT | DM_COPY);
  // 1 and 2 are the IDOK and IDCANCEL results of the dialog; a cancel is not an error, so the exit
  // code stays success and nothing is written.
  if (rc == 2) {
    std::cerr << "nxprint: nothing saved (the settings window was cancelled)\n";
    return kExitOk;
  }
  // Any other result, negative errors included, means the sheet did not run.
  if (rc != 1) {
    report_error(kCmd, "the settings window could not be shown for \"" + to_utf8(name) + "\"");
    return kExitFailure;
  }
  // The whole ENVIRONMENT is saved byte for byte, not only its dm member.
  const auto* raw = reinterpret_cast<const BYTE*>(&out);
  if (!save_settings(handle.get(), name, which, std::span<const BYTE>(raw, sizeof out), error)) {
    report_error(kCmd, error);
    return kExitFailure;
  }
  std::cerr << "nxprint: saved the " << (args.defaults ? "printer's default" : "document")
            << " settings of \"" << to_utf8(name) << "\"; nxprint print uses them\n";
  return kExitOk;
}

}  // namespace

void add_settings_command(CLI::App& app, int& exit_code) {
  // The arguments live in a shared_ptr so the option bindings and the callback keep pointing at
  // the same object after this function returns.
  auto args = std::make_shared<SettingsArgs>();
  CLI::App* cmd = app.add_subcommand("settings", "Open the printer's settings window (needs a desktop)");
  cmd->add_option("-P,--printer", args->printer, "printer (default: nxprint)");
  cmd->add_flag("--defaults", args->defaults,
                "the printer's defaults for every user instead of your own settings");
  // Runs after parsing; exit_code must outlive the parse because the lambda keeps a reference to
  // it.
  cmd->callback([args, &exit_code] { exit_code = run_settings(*args); });
}

}  // namespace nx::cli
