// Defaults of the job settings record and the country rule that chooses A4 or Letter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "nx/locale-country.h"
#include "nx/settings.h"

namespace {

// A locale string with its expected country number and metric result.
struct LocaleCase {
  const char* locale;
  int country;
  bool metric;
};

TEST(SettingsDefaults, CountryOfLocaleDecidesMetric) {
  const LocaleCase cases[] = {
      {"de_DE.UTF-8", 49, true},  {"en_GB.UTF-8", 44, true},
      {"fr_FR@euro", 33, true},   {"ja_JP.eucJP", 81, true},
      {"zh_CN.UTF-8", 86, true},  {"en-IE", 353, true},
      {"en_US.UTF-8", 1, false},  {"en_CA", 2, false},
      {"es_PR.UTF-8", 1, false},  {"es_MX.UTF-8", 52, false},
      {"pt_BR.UTF-8", 55, false}, {"es_GT", 502, false},
      {"es_UY", 598, false},      {"C", 0, false},
      {"POSIX", 0, false},        {"C.UTF-8", 0, false},
      {"de", 0, false},           {"", 0, false},
      {"xx_QQ.UTF-8", 0, false},  {"en_USA", 0, false},
  };
  for (const LocaleCase& c : cases) {
    // A locale without a territory, an unknown territory or the C/POSIX locales all give country
    // 0.
    EXPECT_EQ(nx::country_code_for_territory(nx::locale_territory(c.locale)), c.country) << c.locale;
    EXPECT_EQ(nx::is_metric_locale(c.locale), c.metric ? TRUE : FALSE) << c.locale;
  }
}

TEST(SettingsDefaults, MetricRuleOnCountryNumbers) {
  // Country 0, meaning unknown, counts as not metric, like the other numbers in the first list.
  for (int c : {1, 2, 50, 52, 59, 500, 599}) EXPECT_FALSE(nx::is_metric_country_code(c)) << c;
  for (int c : {3, 7, 33, 49, 60, 499, 600, 886}) EXPECT_TRUE(nx::is_metric_country_code(c)) << c;
  EXPECT_FALSE(nx::is_metric_country_code(0));  // unknown
}

// Sets the locale variables for one test and restores them afterwards.
class LocaleEnv {
 public:
  // Saves each locale variable and unsets it, so every test starts with none set.
  LocaleEnv() {
    for (const char* n : kNames) {
      const char* v = std::getenv(n);
      saved_[index(n)] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(n);
    }
  }
  // Puts back each saved value, and unsets the variables that were absent before.
  ~LocaleEnv() {
    for (const char* n : kNames) {
      if (saved_[index(n)]) {
        setenv(n, saved_[index(n)]->c_str(), 1);
      } else {
        unsetenv(n);
      }
    }
  }
  void set(const char* name, const char* value) { setenv(name, value, 1); }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_PAPER", "LC_MEASUREMENT", "LANG"};
  // Maps a variable name to its slot in saved_. Only names from kNames are passed, so the fallback
  // 0 is not reached.
  static std::size_t index(const char* n) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (std::string(kNames[i]) == n) return i;
    }
    return 0;
  }
  std::optional<std::string> saved_[4];
};

TEST(SettingsDefaults, PaperLocaleFollowsTheLibraryPrecedence) {
  LocaleEnv env;
  // With no locale variable set, the paper locale is empty and the default is not metric.
  EXPECT_EQ(nx::process_paper_locale(), "");
  EXPECT_EQ(IsMetricCountry(), FALSE);  // nothing set: not metric
  env.set("LANG", "en_US.UTF-8");
  // LC_MEASUREMENT overrides LANG, LC_PAPER then overrides both, and LC_ALL overrides everything.
  env.set("LC_MEASUREMENT", "fr_FR.UTF-8");
  EXPECT_EQ(nx::process_paper_locale(), "fr_FR.UTF-8");
  env.set("LC_PAPER", "en_CA.UTF-8");
  EXPECT_EQ(nx::process_paper_locale(), "en_CA.UTF-8");
  EXPECT_EQ(IsMetricCountry(), FALSE);
  env.set("LC_ALL", "de_DE.UTF-8");
  EXPECT_EQ(IsMetricCountry(), TRUE);
}

struct DefaultCase {
  BOOL metric;
  SHORT paper;
  SHORT width;
  SHORT length;
  SHORT inchWidth;
  SHORT inchLength;
};

TEST(SettingsDefaults, PaperFollowsTheMetricFlag) {
  // Letter's 2159 / 2.54 is 850 in single precision (849 in double): the inch sizes are exact.
  const DefaultCase cases[] = {
      {TRUE, 9, 2100, 2970, 826, 1169},
      {FALSE, 1, 2159, 2794, 850, 1100},
  };
  for (const DefaultCase& c : cases) {
    ENVIRONMENT pdm;
    // A null printer name leaves the device name empty, as checked at the end of the loop.
    ASSERT_EQ(SetDefaultDevMode(&pdm, nullptr, c.metric), TRUE);
    EXPECT_EQ(+pdm.dm.dmPaperSize, c.paper);
    EXPECT_EQ(+pdm.dm.dmPaperWidth, c.width);
    EXPECT_EQ(+pdm.dm.dmPaperLength, c.length);
    EXPECT_EQ(+pdm.pdm.InchPaperWidth, c.inchWidth);
    EXPECT_EQ(+pdm.pdm.InchPaperLength, c.inchLength);
    // ScaleToPage and SavedPaperSize both start out as the default paper code.
    EXPECT_EQ(+pdm.pdm.ScaleToPage, c.paper);
    EXPECT_EQ(+pdm.pdm.SavedPaperSize, c.paper);
    EXPECT_EQ(+pdm.pdm.Density, 3u);
    EXPECT_EQ(nx::read_text_field(&pdm.dm, nx::kDmDeviceName), u"");
  }
}

TEST(SettingsDefaults, PrinterNameIsCutTo31Characters) {
  ENVIRONMENT pdm;
  const std::u16string name(40, u'p');
  ASSERT_EQ(SetDefaultDevMode(&pdm, name.c_str(), TRUE), TRUE);
  // A 40-character name is cut to 31 characters, leaving room for the terminator in the field.
  EXPECT_EQ(nx::read_text_field(&pdm.dm, nx::kDmDeviceName), std::u16string(31, u'p'));
  // A null record is refused with FALSE.
  EXPECT_EQ(SetDefaultDevMode(nullptr, u"x", TRUE), FALSE);
}

}  // namespace
