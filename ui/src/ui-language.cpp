// The user-interface language, the module's English strings and the metric flag.
#include <array>
#include <atomic>
#include <mutex>

#include "nx/locale-country.h"
#include "nx/paper-tables.h"
#include "nx/strings.h"
#include "nx/uidrv-data.h"

namespace {

struct LanguageRow {
  DWORD id;
  int number;
};
constexpr std::array<LanguageRow, 12> kLanguages{{{1028, 1},
                                                  {2052, 2},
                                                  {1036, 3},
                                                  {1031, 4},
                                                  {1045, 5},
                                                  {1049, 6},
                                                  {3082, 7},
                                                  {1046, 8},
                                                  {1040, 9},
                                                  {1055, 10},
                                                  {1025, 11},
                                                  {1065, 12}}};

// Kept for the module as the property pages read it; sessions do not run in parallel, but a
// capability call on another thread may read it, so it is atomic.
std::atomic<int> g_language{0};

}  // namespace

int UI_LanguageNumber(DWORD languageId) {
  for (const LanguageRow& row : kLanguages)
    if (row.id == languageId) return row.number;
  return 0;
}

int UI_CurrentLanguage() {
  return g_language.load();
}

void UI_SetCurrentLanguage(int number) {
  g_language.store(number);
}

BOOL UI_IsMetric() {
  // Worked out once for the process, as the module's load does.
  static const BOOL metric = IsMetricCountry();
  return metric;
}

std::u16string UI_LoadString(int id) {
  for (const auto& k : nx::kPaperKinds)
    if (k.NameID == id) return nx::to_utf16(k.name);
  for (const auto& k : nx::kTrayKinds)
    if (k.NameID == id) return nx::to_utf16(k.name);
  for (const auto& k : nx::kMediaKinds)
    if (k.NameID == id) return nx::to_utf16(k.name);
  return {};
}
