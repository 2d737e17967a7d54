// The user's country and whether its paper is metric (A4) or not (Letter).
//
// Windows answers with the locale's country number (the international dialling code: US 1,
// Canada 2, Germany 49, ...). On Linux the country is the territory of the process locale for
// paper: LC_ALL, else LC_PAPER, else LC_MEASUREMENT, else LANG (the order in which the C library
// would pick the paper category), mapped to the same numbers through a table of territories.
#pragma once

#include <string>
#include <string_view>

#include "nx/wintypes.h"

// 1 when the user's country uses metric paper: every country number except 1, 2, 50..59 and
// 500..599. A locale without a territory, or a territory the table does not know, counts as not
// metric (as an unreadable country setting does).
BOOL IsMetricCountry();

namespace nx {

// Locale name that decides the paper: the first non-empty of LC_ALL, LC_PAPER, LC_MEASUREMENT,
// LANG; empty when none is set.
[[nodiscard]] std::string process_paper_locale();

// Territory of a locale name ("de_DE.UTF-8@euro" -> "DE", "en-GB" -> "GB"), upper case; empty
// when the name carries none ("C", "POSIX", "C.UTF-8", "de").
[[nodiscard]] std::string locale_territory(std::string_view locale_name);

// Country number of an ISO 3166 territory code ("US" -> 1, "DE" -> 49); 0 when not in the table.
[[nodiscard]] int country_code_for_territory(std::string_view territory);

// The metric rule on a country number; 0 (unknown) is not metric.
[[nodiscard]] bool is_metric_country_code(int country);

// IsMetricCountry for a given locale name; IsMetricCountry() passes process_paper_locale().
[[nodiscard]] BOOL is_metric_locale(std::string_view locale_name);

}  // namespace nx
