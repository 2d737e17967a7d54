// The user's country from the process locale, as the platform's country number.
#include "nx/locale-country.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "nx/dbglog.h"

namespace nx {
namespace {

struct Territory {
  std::string_view iso;  // ISO 3166 alpha-2
  int country;           // the platform's country number (international dialling code)
};

// The territories of the locales people commonly run, with the number the platform reports for
// each. Canada is 2 there (not the shared dialling code 1), and Puerto Rico reports 1.
constexpr std::array<Territory, 96> kTerritories{{
    {"AE", 971}, {"AR", 54},  {"AT", 43},  {"AU", 61},  {"BA", 387}, {"BD", 880}, {"BE", 32},  {"BG", 359},
    {"BO", 591}, {"BR", 55},  {"BY", 375}, {"BZ", 501}, {"CA", 2},   {"CH", 41},  {"CL", 56},  {"CN", 86},
    {"CO", 57},  {"CR", 506}, {"CU", 53},  {"CY", 357}, {"CZ", 420}, {"DE", 49},  {"DK", 45},  {"DO", 1},
    {"DZ", 213}, {"EC", 593}, {"EE", 372}, {"EG", 20},  {"ES", 34},  {"FI", 358}, {"FR", 33},  {"GB", 44},
    {"GR", 30},  {"GT", 502}, {"HK", 852}, {"HN", 504}, {"HR", 385}, {"HU", 36},  {"ID", 62},  {"IE", 353},
    {"IL", 972}, {"IN", 91},  {"IQ", 964}, {"IR", 98},  {"IS", 354}, {"IT", 39},  {"JO", 962}, {"JP", 81},
    {"KE", 254}, {"KR", 82},  {"KW", 965}, {"KZ", 7},   {"LB", 961}, {"LK", 94},  {"LT", 370}, {"LU", 352},
    {"LV", 371}, {"MA", 212}, {"MK", 389}, {"MT", 356}, {"MX", 52},  {"MY", 60},  {"NG", 234}, {"NI", 505},
    {"NL", 31},  {"NO", 47},  {"NZ", 64},  {"PA", 507}, {"PE", 51},  {"PH", 63},  {"PK", 92},  {"PL", 48},
    {"PR", 1},   {"PT", 351}, {"PY", 595}, {"QA", 974}, {"RO", 40},  {"RS", 381}, {"RU", 7},   {"SA", 966},
    {"SE", 46},  {"SG", 65},  {"SI", 386}, {"SK", 421}, {"SV", 503}, {"TH", 66},  {"TN", 216}, {"TR", 90},
    {"TW", 886}, {"UA", 380}, {"US", 1},   {"UY", 598}, {"VE", 58},  {"VN", 84},  {"ZA", 27},  {"ZW", 263},
}};

// The binary search in country_code_for_territory depends on this order; an entry out of place
// fails the build.
static_assert(std::is_sorted(kTerritories.begin(), kTerritories.end(),
                             [](const Territory& a, const Territory& b) { return a.iso < b.iso; }));

// ASCII-only, so results do not depend on the process locale.
char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string process_paper_locale() {
  // LC_ALL comes first, as it overrides the others, and empty values are skipped like unset ones.
  // With none set, the result is empty and the country unknown.
  for (const char* name : {"LC_ALL", "LC_PAPER", "LC_MEASUREMENT", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::string locale_territory(std::string_view locale_name) {
  // language[_territory][.codeset][@modifier]; "en-GB" is accepted too.
  const std::size_t end = locale_name.find_first_of(".@");
  const std::string_view head = locale_name.substr(0, end);
  const std::size_t sep = head.find_first_of("_-");
  if (sep == std::string_view::npos) return {};
  const std::string_view territory = head.substr(sep + 1);
  // Only two letters count, so a numeric region such as "es_419" yields nothing.
  if (territory.size() != 2 || !ascii_alpha(territory[0]) || !ascii_alpha(territory[1])) return {};
  return {ascii_upper(territory[0]), ascii_upper(territory[1])};
}

int country_code_for_territory(std::string_view territory) {
  // Case-insensitive: "gb" looks up "GB" and gives 44, while an unlisted or empty territory gives
  // 0.
  if (territory.size() != 2) return 0;
  const std::string key{ascii_upper(territory[0]), ascii_upper(territory[1])};
  const auto it = std::lower_bound(kTerritories.begin(), kTerritories.end(), key,
                                   [](const Territory& t, const std::string& k) { return t.iso < k; });
  return (it != kTerritories.end() && it->iso == key) ? it->country : 0;
}

bool is_metric_country_code(int country) {
  if (country <= 0) return false;  // unknown: not metric
  // 1 and 2 (the United States, Canada and the others listed with 1) are not metric.
  if (country == 1 || country == 2) return false;
  // These ranges also cover entries such as Mexico (52), Brazil (55) and Belize (501), which
  // therefore count as not metric.
  if (country >= 50 && country <= 59) return false;
  if (country >= 500 && country <= 599) return false;
  return true;
}

// Traced: "de_DE.UTF-8" gives DE, 49, metric; "en_US" gives 1, not metric; "C" gives 0, not
// metric.
BOOL is_metric_locale(std::string_view locale_name) {
  const std::string territory = locale_territory(locale_name);
  const int country = country_code_for_territory(territory);
  const BOOL metric = is_metric_country_code(country) ? TRUE : FALSE;
  Dbg_Log("IsMetricCountry", "locale = %.*s, country = %d, bMetric = %d",
          static_cast<int>(locale_name.size()), locale_name.data(), country, metric);
  return metric;
}

}  // namespace nx

BOOL IsMetricCountry() {
  // Uses the first non-empty locale variable, so LC_PAPER can decide only when LC_ALL is unset.
  return nx::is_metric_locale(nx::process_paper_locale());
}
