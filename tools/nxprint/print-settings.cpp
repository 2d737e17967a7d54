// The job settings record of a print command.
#include "print-settings.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "nx/capability-readers.h"
#include "nx/capability.h"
#include "nx/feature.h"
#include "nx/locale-country.h"
#include "nx/paper-readers.h"
#include "nx/paper-tables.h"
#include "nx/settings-fields.h"
#include "nx/settings.h"
#include "nx/strings.h"

namespace nx::cli {
namespace {

// How far a page may be from a paper size and still be printed on it: PDF producers round sizes
// to whole points and millimetres.
constexpr double kPaperTolerance = 200;  // 0.01 mm

// Joins the offered papers as "name (code)" pairs separated by ", ", for error messages. An empty
// list gives an empty string, so a message then ends with "it offers" followed by nothing.
std::string offered_list(const std::vector<OfferedPaper>& offered) {
  std::string s;
  for (const auto& p : offered) s += (s.empty() ? "" : ", ") + p.name + " (" + std::to_string(p.code) + ")";
  return s;
}

// Fields of the record that the render driver does not read when it prints, with what to use
// instead where there is something. Setting one would be accepted and then do nothing.
struct UnreadField {
  std::string_view name;
  std::string_view instead;  // empty: nothing; the field only has a meaning elsewhere
};
// The array size must equal the number of rows. An extra row fails to compile, and a missing one
// leaves a row with an empty name. Names are matched exactly and case-sensitively against the
// canonical field name that find_settings_field returns.
constexpr std::array<UnreadField, 27> kUnreadFields{{
    {"Copies", "dmCopies (or -n COPIES)"},
    {"Orientation", "dmOrientation (or -o orientation-requested=3|4)"},
    {"DuplexEnable", "dmDuplex (or -o sides=...): the driver works it out from dmDuplex"},
    {"SavedPaperSize", "dmPaperSize (or -o media=...)"},
    {"dmSpecVersion", ""},
    {"dmDriverVersion", ""},
    {"dmColor", ""},
    {"dmTTOption", ""},
    {"dmLogPixels", ""},
    {"dmBitsPerPel", ""},
    {"dmPelsWidth", ""},
    {"dmPelsHeight", ""},
    {"dmNup", "NUP (or -o number-up=N)"},
    {"dmDisplayFrequency", ""},
    {"dmICMMethod", ""},
    {"dmICMIntent", ""},
    {"dmDitherType", ""},
    {"dmPanningWidth", ""},
    {"dmPanningHeight", ""},
    {"dwPrivDATA", ""},
    {"Feeding", ""},
    {"ReservedText", ""},
    {"DummyPaperScale", ""},
    {"InchPaperWidth", "dmPaperWidth (0.1 mm) with dmPaperSize=256"},
    {"InchPaperLength", "dmPaperLength (0.1 mm) with dmPaperSize=256"},
    {"fwDriverCompare", ""},
    {"CustomFeature", ""},
}};

// Keeps the text before the first " (", so a table name such as "A4 (210 x 297 mm)" is shown as
// "A4". A name without " (" is kept whole, because find returns npos and substr then takes
// everything.
std::string short_name(std::string_view name) {
  const std::size_t paren = name.find(" (");
  return std::string(name.substr(0, paren));
}

}  // namespace

// A linear, case-sensitive scan over kUnreadFields. It uses the same test that build_job_settings
// uses to refuse a field.
bool is_unread_settings_field(std::string_view name) {
  return std::any_of(kUnreadFields.begin(), kUnreadFields.end(),
                     [&](const UnreadField& u) { return u.name == name; });
}

// Reads the model's paper table and lets GetPaperCapability adjust it. It keeps only rows with a
// nonzero code and status bit 0 set, and drops DMPAPER_USER. A code that ValidPaperFormat does not
// find gets the name "paper N".
std::vector<OfferedPaper> offered_papers(HANDLE printer) {
  std::array<PAPERFORMAT, PAPER_TABLE_ROWS> table{};
  const DWORD feature = nx::read_driver_feature(printer);
  const int rows = nx::read_printer_paper_table(printer, feature, table);
  // The papers the printer said it has, when it was asked.
  GetPaperCapability(printer, table);
  std::vector<OfferedPaper> offered;
  // Stops at the smaller of `rows` and the array size, so a row count larger than the table never
  // indexes past it.
  for (int i = 0; i < rows && i < static_cast<int>(table.size()); ++i) {
    const PAPERFORMAT& p = table[static_cast<std::size_t>(i)];
    // Papers test only bit 0 of the status. Trays and media below require a status of exactly 1.
    if (p.code == 0 || (p.status & 1) == 0 || p.code == DMPAPER_USER) continue;
    const int row = ValidPaperFormat(p.code);
    const std::string name = row >= 0 ? short_name(nx::kPaperKinds[static_cast<std::size_t>(row)].name)
                                      : "paper " + std::to_string(p.code);
    offered.push_back({p.code, name, p.PaperWidth, p.PaperLength, p.attrib});
  }
  return offered;
}

std::vector<OfferedChoice> offered_trays(HANDLE printer) {
  std::array<TRAYINFO, TRAY_TABLE_ROWS> table{};
  const int rows = nx::read_printer_tray_table(printer, nx::read_driver_feature(printer), table);
  GetTrayCapability(printer, table);
  std::vector<OfferedChoice> offered;
  for (int i = 0; i < rows && i < static_cast<int>(table.size()); ++i) {
    const TRAYINFO& t = table[static_cast<std::size_t>(i)];
    if (t.code == 0 || t.status != 1) continue;
    // The display name is taken from kTrayKinds only when the row found holds the same code.
    // Otherwise the tray is shown as "tray N".
    const int row = LocatePaperTray(t.code);
    offered.push_back({t.code, nx::kTrayKinds[static_cast<std::size_t>(row)].code == t.code
                                   ? std::string(nx::kTrayKinds[static_cast<std::size_t>(row)].name)
                                   : "tray " + std::to_string(t.code)});
  }
  return offered;
}

std::vector<OfferedChoice> offered_media(HANDLE printer) {
  std::array<MEDIAINFO, MEDIA_TABLE_ROWS> table{};
  const int rows = nx::read_printer_media_table(printer, table);
  GetMediaCapability(printer, table);
  std::vector<OfferedChoice> offered;
  for (int i = 0; i < rows && i < static_cast<int>(table.size()); ++i) {
    const MEDIAINFO& m = table[static_cast<std::size_t>(i)];
    if (m.code == 0 || m.status != 1) continue;
    // As with trays: the kMediaKinds name is used only when its code matches, else "media N".
    const int row = LocateMediaType(m.code);
    offered.push_back({m.code, nx::kMediaKinds[static_cast<std::size_t>(row)].code == m.code
                                   ? std::string(nx::kMediaKinds[static_cast<std::size_t>(row)].name)
                                   : "media " + std::to_string(m.code)});
  }
  return offered;
}

// Both the page and each paper are turned to portrait (short side, long side) before comparing, so
// a landscape page matches too. The first paper in `offered` within 200 (2 mm) on both sides wins.
// Example: a 595 x 842 pt page is 20990 x 29704, which is within 10 and 4 of 21000 x 29700.
std::optional<SHORT> paper_for_page(const std::vector<OfferedPaper>& offered, double width, double height) {
  const double w = std::min(width, height), h = std::max(width, height);
  for (const auto& p : offered) {
    const double pw = std::min(p.width, p.length), ph = std::max(p.width, p.length);
    if (std::fabs(pw - w) <= kPaperTolerance && std::fabs(ph - h) <= kPaperTolerance) return p.code;
  }
  return std::nullopt;
}

// Works on three records. `defaults` comes from SetDefaultDevMode, using metric units where the
// country is metric. `work` receives the caller's record and each FIELD=VALUE. `merged` is
// `defaults` after ValidateSetDevMode has taken in `work`, and it is what is returned. Returns
// false with `error` at the first refusal.
bool build_job_settings(std::u16string_view printer_name, const std::vector<OfferedPaper>& offered,
                        const std::vector<std::string>& sets, JobSettings& out, std::string& error,
                        std::span<const BYTE> callers_record) {
  const std::u16string name(printer_name);
  ENVIRONMENT defaults{};
  SetDefaultDevMode(&defaults, name.c_str(), IsMetricCountry());
  ENVIRONMENT work = defaults;
  // Cleared first, so flags from an earlier use of `out` do not carry over. After a refusal, `out`
  // may still hold flags set before it.
  out = JobSettings{};
  if (!callers_record.empty()) {
    if (!nx::merge_outside_record(&work, callers_record)) {
      error =
          "the settings record given cannot be read: it is damaged or of a version this driver does not know";
      return false;
    }
    // A caller's record fixes paper and orientation even when its values equal the defaults. This
    // means the dmPaperSize offer check below also applies to it.
    out.paper_set = true;
    out.orientation_set = true;
  }

  // The fields in the order given; a later setting of the same field wins.
  std::vector<std::pair<const SettingsField*, std::string>> given;
  for (const std::string& assignment : sets) {
    // Splits at the first '=', so the value may itself contain '='. An empty value ("dmCopies=")
    // is passed on to set_settings_field to judge.
    const std::size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
      error = "\"" + assignment + "\" is not a setting: write FIELD=VALUE, e.g. dmCopies=2";
      return false;
    }
    std::string field = assignment.substr(0, eq);
    std::string value = assignment.substr(eq + 1);
    // A paper by its name is the paper code the driver reads; the form name itself is not merged.
    if (const SettingsField* f = find_settings_field(field); f != nullptr && f->name == "dmFormName") {
      const int row = nx::find_paper_by_name(value);
      if (row < 0) {
        error = "dmFormName=" + value + " names no paper; this printer offers " + offered_list(offered);
        return false;
      }
      field = "dmPaperSize";
      value = std::to_string(nx::kPaperKinds[static_cast<std::size_t>(row)].code);
    }
    const SettingsField* f = find_settings_field(field);
    if (f == nullptr) {
      error = "there is no setting \"" + field +
              "\": the settings are the job settings record's fields, e.g. "
              "dmCopies, dmPaperSize, dmOrientation, dmDuplex, NUP, ScaleRatio, Density, TonerSaving "
              "(nxprint options lists them all)";
      return false;
    }
    // Tested on f->name, the field table's own spelling, not on what the user typed.
    if (const auto unread = std::find_if(kUnreadFields.begin(), kUnreadFields.end(),
                                         [&](const UnreadField& u) { return u.name == f->name; });
        unread != kUnreadFields.end()) {
      error = std::string(f->name) + " is not used when printing, so setting it would change nothing";
      if (!unread->instead.empty()) error += ": set " + std::string(unread->instead) + " instead";
      return false;
    }
    if (!set_settings_field(work, f->name, value, error)) return false;
    // Only the last assignment of a field is kept for the check after the merge. For example,
    // dmCopies=2 followed by dmCopies=3 leaves only "dmCopies=3" in `given`.
    given.erase(std::remove_if(given.begin(), given.end(), [&](const auto& g) { return g.first == f; }),
                given.end());
    // A password never reaches a message.
    const bool secret = f->name == "SecPassWord" || f->name == "ActPWD";
    given.emplace_back(f, std::string(f->name) + "=" + (secret ? std::string("(hidden)") : value));
    if (f->name == "dmPaperSize") out.paper_set = true;
    if (f->name == "dmOrientation" || f->name == "Orientation") out.orientation_set = true;
  }

  // This also checks a paper that came only from the caller's record. When `offered` is empty, any
  // chosen paper is refused.
  if (out.paper_set) {
    const bool ok = std::any_of(offered.begin(), offered.end(),
                                [&](const auto& p) { return p.code == work.dm.dmPaperSize; });
    if (!ok) {
      error = "dmPaperSize=" + std::to_string(work.dm.dmPaperSize) +
              " is not a paper this printer offers; it offers " + offered_list(offered);
      return false;
    }
  }

  // The merge starts again from the defaults, not from `work`. Afterwards `work` holds what was
  // asked and `merged` holds what the driver would use, which is what the loop below compares.
  ENVIRONMENT merged = defaults;
  if (!ValidateSetDevMode(&merged, &work.dm)) {
    error = "the driver did not accept the settings record (its size or version fields were changed?)";
    return false;
  }
  // A value the merge replaced was out of range or conflicts with another setting: printing with
  // something else than what was asked for is not what the user wants.
  for (const auto& [f, text] : given) {
    std::string wanted, kept, why;
    if (!get_settings_field(work, f->name, wanted, why) || !get_settings_field(merged, f->name, kept, why)) {
      error = why;
      return false;
    }
    if (wanted != kept) {
      error = text +
              " is not accepted: the value is out of range or conflicts with another setting (the driver "
              "would use " +
              std::string(f->name) + "=" + kept + ")";
      return false;
    }
  }
  // The driver-validated record is returned, not `work`.
  out.record = merged;
  return true;
}

}  // namespace nx::cli
