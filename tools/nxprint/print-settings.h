// The job settings record of a print command: the driver's defaults for the printer, the user's
// field settings, and the paper and orientation taken from the document's pages.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nx/paper-tables.h"
#include "nx/settings-record.h"
#include "nx/wintypes.h"

namespace nx::cli {

// A paper the printer offers: its platform code and display name.
struct OfferedPaper {
  SHORT code = 0;
  std::string name;
  LONG width = 0, length = 0;  // 0.01 mm, portrait
  DWORD attrib = 0;            // the model's attribute bits (feed sources, two-sided printing)
};

// The papers of the printer's paper table ("DriverPaperFormat"), narrowed by what the printer
// reports ("PAPER") when it reports anything. The user-defined size is not among them.
std::vector<OfferedPaper> offered_papers(HANDLE printer);

// A tray or a media type the printer offers: its platform code and display name.
struct OfferedChoice {
  SHORT code = 0;
  std::string name;
};
// The available rows of the printer's tray table ("DriverPaperTray") and media table
// ("DriverMediaType").
std::vector<OfferedChoice> offered_trays(HANDLE printer);
std::vector<OfferedChoice> offered_media(HANDLE printer);

// The offered paper whose size matches a page of `width` x `height` (0.01 mm, as displayed) in
// either orientation, within 2 mm; nullopt when none does.
std::optional<SHORT> paper_for_page(const std::vector<OfferedPaper>& offered, double width, double height);

// Whether the field is one that printing does not read (build_job_settings refuses it).
bool is_unread_settings_field(std::string_view name);

struct JobSettings {
  ENVIRONMENT record{};
  bool paper_set = false;        // the user chose the paper (dmPaperSize, dmFormName)
  bool orientation_set = false;  // the user chose the orientation
};

// SetDefaultDevMode for the printer, the caller's settings record (`callers_record`, a record of
// that many bytes, may be empty; it decides the paper and the orientation), the user's
// "FIELD=VALUE" settings, then ValidateSetDevMode into the defaults. Refuses (false, `error`) an unknown
// field, a value that does not fit the field, a value the merge does not keep (out of range, or in conflict
// with another setting), and a paper the printer does not offer.
[[nodiscard]] bool build_job_settings(std::u16string_view printer_name,
                                      const std::vector<OfferedPaper>& offered,
                                      const std::vector<std::string>& sets, JobSettings& out,
                                      std::string& error, std::span<const BYTE> callers_record = {});

}  // namespace nx::cli
