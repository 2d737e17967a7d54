// The job settings record of a print command.
#include "print-settings.h"

#include <algorithm>
#include <cmath>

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

std::string offered_list(const std::vector<OfferedPaper>& offered) {
  std::string s;
  for (const auto& p : offered) s += (s.empty() ? "" : ", ") + p.name + " (" + std::to_string(p.code) + ")";
  return s;
}

std::string short_name(std::string_view name) {
  const std::size_t paren = name.find(" (");
  return std::string(name.substr(0, paren));
}

}  // namespace

std::vector<OfferedPaper> offered_papers(HANDLE printer) {
  std::array<PAPERFORMAT, PAPER_TABLE_ROWS> table{};
  const DWORD feature = nx::read_driver_feature(printer);
  const int rows = nx::read_printer_paper_table(printer, feature, table);
  std::array<LONG, 64> reported{};
  DWORD count = 0;
  Cap_GetCapability(printer, reported.data(), &count, nx::cap_item::kPaper,
                    static_cast<DWORD>(reported.size()));
  std::vector<OfferedPaper> offered;
  for (int i = 0; i < rows && i < static_cast<int>(table.size()); ++i) {
    const PAPERFORMAT& p = table[static_cast<std::size_t>(i)];
    if (p.code == 0 || (p.status & 1) == 0 || p.code == DMPAPER_USER) continue;
    if (count > 0) {
      const LONG type = p.paper_type & ~PAPER_TYPE_FEED_BIT;
      const bool reported_by_printer = std::any_of(reported.begin(), reported.begin() + count, [&](LONG v) {
        return (v & ~PAPER_TYPE_FEED_BIT) == type;
      });
      if (!reported_by_printer) continue;
    }
    const int row = ValidPaperFormat(p.code);
    const std::string name = row >= 0 ? short_name(nx::kPaperKinds[static_cast<std::size_t>(row)].name)
                                      : "paper " + std::to_string(p.code);
    offered.push_back({p.code, name, p.PaperWidth, p.PaperLength, p.attrib});
  }
  return offered;
}

std::optional<SHORT> paper_for_page(const std::vector<OfferedPaper>& offered, double width, double height) {
  const double w = std::min(width, height), h = std::max(width, height);
  for (const auto& p : offered) {
    const double pw = std::min(p.width, p.length), ph = std::max(p.width, p.length);
    if (std::fabs(pw - w) <= kPaperTolerance && std::fabs(ph - h) <= kPaperTolerance) return p.code;
  }
  return std::nullopt;
}

bool build_job_settings(std::u16string_view printer_name, const std::vector<OfferedPaper>& offered,
                        const std::vector<std::string>& sets, JobSettings& out, std::string& error) {
  const std::u16string name(printer_name);
  ENVIRONMENT defaults{};
  SetDefaultDevMode(&defaults, name.c_str(), IsMetricCountry());
  ENVIRONMENT work = defaults;
  out = JobSettings{};

  // The fields in the order given; a later setting of the same field wins.
  std::vector<std::pair<const SettingsField*, std::string>> given;
  for (const std::string& assignment : sets) {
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
              "dmCopies, dmPaperSize, dmOrientation, dmDuplex, NUP, ScaleRatio, Density, TonerSaving";
      return false;
    }
    if (!set_settings_field(work, f->name, value, error)) return false;
    given.erase(std::remove_if(given.begin(), given.end(), [&](const auto& g) { return g.first == f; }),
                given.end());
    given.emplace_back(f, std::string(f->name) + "=" + value);
    if (f->name == "dmPaperSize") out.paper_set = true;
    if (f->name == "dmOrientation" || f->name == "Orientation") out.orientation_set = true;
  }

  if (out.paper_set) {
    const bool ok = std::any_of(offered.begin(), offered.end(),
                                [&](const auto& p) { return p.code == work.dm.dmPaperSize; });
    if (!ok) {
      error = "dmPaperSize=" + std::to_string(work.dm.dmPaperSize) +
              " is not a paper this printer offers; it offers " + offered_list(offered);
      return false;
    }
  }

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
  out.record = merged;
  return true;
}

}  // namespace nx::cli
