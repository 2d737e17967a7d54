// The user-interface driver as the command-line host calls it: loaded with dlopen, called through
// its entry points where the spooler and the applications call it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "nx/spool-admin.h"
#include "nx/uidrv.h"

namespace nx::cli {

class UiDriver {
 public:
  // Loads the module; null with `error` when it is missing or lacks an entry point.
  static std::unique_ptr<UiDriver> load(std::string& error);
  ~UiDriver();
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  BOOL printer_event(std::u16string_view printer, int event) const;
  DWORD capabilities(HANDLE printer, std::u16string_view name, WORD index, void* out) const;
  // DevQueryPrintEx over a settings record of `record.size()` bytes; false with the driver's
  // reason when it refuses the job.
  bool query_print(HANDLE printer, std::span<const BYTE> record, std::string& reason) const;
  int document_event(HANDLE printer, int event) const;
  // DrvDocumentProperties: the document property sheet (with DM_PROMPT) over `in` into `out`.
  LONG document_properties(HANDLE printer, std::u16string_view name, DEVMODEW* out, DEVMODEW* in,
                           DWORD mode) const;

 private:
  UiDriver() = default;
  void* module_ = nullptr;
  PFN_DrvPrinterEvent printer_event_ = nullptr;
  PFN_DrvDeviceCapabilities caps_ = nullptr;
  PFN_DevQueryPrintEx query_ = nullptr;
  PFN_DrvDocumentEvent document_event_ = nullptr;
  PFN_DrvDocumentProperties document_properties_ = nullptr;
};

// The settings saved with nxprint settings: the user's own (per user, HKEY_CURRENT_USER
// "Printers\DevModePerUser") or the printer's defaults (printer data "Default DevMode").
enum class SavedSettings { User, PrinterDefaults };
// The saved record, empty when none is saved.
std::vector<BYTE> read_saved_settings(HANDLE printer, std::u16string_view name, SavedSettings which);
[[nodiscard]] bool save_settings(HANDLE printer, std::u16string_view name, SavedSettings which,
                                 std::span<const BYTE> record, std::string& error);

// The engine's document events around a job: start of the document now, its end when this goes.
class DocumentEvents {
 public:
  DocumentEvents(const UiDriver& driver, HANDLE printer) : driver_(driver), printer_(printer) {
    driver_.document_event(printer_, DOCUMENTEVENT_STARTDOC);
  }
  ~DocumentEvents() { driver_.document_event(printer_, DOCUMENTEVENT_ENDDOC); }
  DocumentEvents(const DocumentEvents&) = delete;
  DocumentEvents& operator=(const DocumentEvents&) = delete;

 private:
  const UiDriver& driver_;
  HANDLE printer_;
};

// Reads a settings record file (an application's saved job settings) of at most 64 KiB.
[[nodiscard]] bool read_settings_record(const std::string& path, std::vector<BYTE>& out, std::string& error);

// Whether the value is one a printer's installation delivers as a driver setting, which the
// user-interface driver's printer event copies into the printer data (by name and type).
[[nodiscard]] bool is_installation_value(const nx::spool::PrinterDataValue& value);

// Writes the installation values among `values` as the driver settings of `driver` (the
// installation's registry key), replacing the key's values. False with `error` when a value does not
// fit what the copy reads.
[[nodiscard]] bool write_driver_settings(std::u16string_view driver,
                                         const std::vector<nx::spool::PrinterDataValue>& values,
                                         std::string& error);

}  // namespace nx::cli
