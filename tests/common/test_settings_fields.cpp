// Members of the settings record by name, as the command-line host sets them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nx/settings-fields.h"
#include "nx/settings.h"

namespace {

// Uses EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
// returning void.
ENVIRONMENT fresh() {
  ENVIRONMENT pdm;
  EXPECT_EQ(SetDefaultDevMode(&pdm, u"Office", TRUE), TRUE);
  return pdm;
}

struct SetCase {
  const char* assignment;
  bool ok;
  const char* field;    // read back afterwards
  const char* value;    // expected value (the old one when refused)
  const char* message;  // part of the error message when refused
};

TEST(SettingsFields, SetAndGetByName) {
  const std::string name31(31, 'n'), name32(32, 'n');
  // Refused cases read back the defaults of fresh(): dmCopies 1, dmSize 220 and Density 3. Hex
  // input to dwPrivDATA reads back in decimal. reserved1 takes byte pairs and reads back
  // zero-padded to its 12 bytes.
  const SetCase cases[] = {
      {"dmCopies=3", true, "dmCopies", "3", ""},
      {"ScaleRatio=1500", true, "ScaleRatio", "1500", ""},  // fits the type; the merge judges the range
      {"dmFormName=A4", true, "dmFormName", "A4", ""},
      {"DMCOPIES=4", true, "dmCopies", "4", ""},  // ASCII case is forgiven
      {"dwPrivDATA=0x56495251", true, "dwPrivDATA", "1447645777", ""},
      {"dmPaperWidth=-5", true, "dmPaperWidth", "-5", ""},
      {"reserved1=00ff", true, "reserved1", "00ff00000000000000000000", ""},
      {"TextAsBlack=255", true, "TextAsBlack", "255", ""},
      {"ActName=Zo\xc3\xab", true, "ActName", "Zo\xc3\xab", ""},
      {"dmFormName=", true, "dmFormName", "", ""},
      {"dmCopie=3", false, "dmCopies", "1", "unknown settings field 'dmCopie'"},
      {"dmCopies=40000", false, "dmCopies", "1", "does not fit the field (signed 16-bit, -32768..32767)"},
      {"dmSize=-1", false, "dmSize", "220", "(unsigned 16-bit, 0..65535)"},
      {"TextAsBlack=256", false, "TextAsBlack", "0", "8-bit"},
      {"Density=4294967296", false, "Density", "3", "32-bit"},
      {"dmCopies=abc", false, "dmCopies", "1", "is not a whole number"},
      {"dmCopies=", false, "dmCopies", "1", "is not a whole number"},
      {"reserved1=0", false, "reserved1", "000000000000000000000000", "pairs of hexadecimal digits"},
      {"reserved3=000000000000000000", false, "reserved3", "0000000000000000", "at most 8 bytes"},
      {"reserved2=zz", false, "reserved2", "00000000", "not hexadecimal"},
      {"dmCopies", false, "dmCopies", "1", "not of the form name=value"},
      {"SecPassWord=12345678901234567", false, "SecPassWord", "", "holds at most 16"},
      {"ActName=\xff", false, "ActName", "", "not valid UTF-8"},
  };
  for (const SetCase& c : cases) {
    ENVIRONMENT pdm = fresh();
    // A snapshot of the whole record, so a refused assignment can be shown to change no byte.
    const ENVIRONMENT before = pdm;
    std::string error;
    EXPECT_EQ(nx::set_settings_field(pdm, c.assignment, error), c.ok) << c.assignment;
    if (!c.ok) {
      EXPECT_NE(error.find(c.message), std::string::npos) << c.assignment << ": " << error;
      EXPECT_EQ(std::memcmp(&pdm, &before, sizeof pdm), 0) << c.assignment;
    }
    std::string value;
    // Reading a known field must succeed whether or not the assignment was accepted.
    ASSERT_TRUE(nx::get_settings_field(pdm, c.field, value, error)) << error;
    EXPECT_EQ(value, c.value) << c.assignment;
  }
  // A text must leave room for its terminator.
  ENVIRONMENT pdm = fresh();
  std::string error, value;
  // 31 characters fit the field, but 32 leave no room for the terminator and are refused.
  EXPECT_TRUE(nx::set_settings_field(pdm, "dmFormName=" + name31, error)) << error;
  EXPECT_FALSE(nx::set_settings_field(pdm, "dmFormName=" + name32, error));
  EXPECT_NE(error.find("has 32 UTF-16 units but the field holds at most 31"), std::string::npos) << error;
  EXPECT_FALSE(nx::get_settings_field(pdm, "nothing", value, error));
}

TEST(SettingsFields, SetThenMergeLeavesTheRangeToTheMerge) {
  ENVIRONMENT src = fresh();
  std::string error;
  ASSERT_TRUE(nx::set_settings_field(src, "ScaleRatio=1500", error)) << error;
  ENVIRONMENT dst = fresh();
  // The merge copies src.dm into dst and judges ranges itself: the 1500 accepted by
  // set_settings_field does not survive, and dst reads 100.
  ASSERT_EQ(ValidateSetDevMode(&dst, &src.dm), TRUE);
  std::string value;
  ASSERT_TRUE(nx::get_settings_field(dst, "ScaleRatio", value, error));
  EXPECT_EQ(value, "100");
}

}  // namespace
