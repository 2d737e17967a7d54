// Merging a settings record that came from outside into the driver's record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nx/settings-fields.h"
#include "nx/settings.h"

namespace {

// Tests how ValidateSetDevMode merges an outside settings record, a public DEVMODEW part followed
// by a private PRIVDEVMODE part held together in an ENVIRONMENT, into a destination record. Each
// test builds its destination and source from two different SetDefaultDevMode defaults. It edits
// fields by name through nx::set_settings_field, or writes raw bytes, then merges and reads fields
// back with nx::get_settings_field. A rejected value shows up as the destination's fresh default
// surviving. Cases cover range checks on private fields, overrunning texts, the size and signature
// a private part needs, presence bits and fallbacks in the public part, shorter or malformed
// records, and byte buffers of a given length passed to nx::merge_outside_record.
ENVIRONMENT metric_default() {
  ENVIRONMENT pdm;
  EXPECT_EQ(SetDefaultDevMode(&pdm, u"Office", TRUE), TRUE);
  return pdm;
}

// Source default; several of its values differ from metric_default (its dmPaperSize is 1, see the
// convert test), so a field that is taken is visible in the destination.
ENVIRONMENT letter_default() {
  ENVIRONMENT pdm;
  EXPECT_EQ(SetDefaultDevMode(&pdm, u"Elsewhere", FALSE), TRUE);
  return pdm;
}

// ASSERT inside a void helper returns only from the helper, not from the calling test; the failure
// is still recorded and the test goes on with the record unchanged.
void set(ENVIRONMENT& pdm, const std::string& assignment) {
  std::string error;
  ASSERT_TRUE(nx::set_settings_field(pdm, assignment, error)) << error;
}

// EXPECT rather than ASSERT so the helper can return a value; on a failed read it returns whatever
// was left in value, initially empty.
std::string get(const ENVIRONMENT& pdm, const std::string& name) {
  std::string value, error;
  EXPECT_TRUE(nx::get_settings_field(pdm, name, value, error)) << error;
  return value;
}

// Compares the whole private part byte for byte, reserved members and padding included, so a
// change to a member that no test reads by name still counts.
bool same_private(const ENVIRONMENT& a, const ENVIRONMENT& b) {
  return std::memcmp(&a.pdm, &b.pdm, sizeof a.pdm) == 0;
}

// Only &src.dm is passed; the merge locates the private part itself from the record's own dmSize
// and dmDriverExtra, which is why tests that edit those members change what gets taken.
BOOL merge(ENVIRONMENT& dst, const ENVIRONMENT& src) {
  return ValidateSetDevMode(&dst, &src.dm);
}

// Writes `count` UTF-16 units `ch` from a private-part offset on, with no terminator: a text that
// fills its member completely or runs on into the next one.
void fill_units(ENVIRONMENT& pdm, std::size_t offset, std::size_t count, char16_t ch) {
  // The offset counts bytes from the start of the private part, not from a member, and each unit
  // is stored low byte first. Nothing bounds count, so a count longer than the member spills into
  // the members after it on purpose.
  BYTE* p = reinterpret_cast<BYTE*>(&pdm.pdm) + offset;
  for (std::size_t i = 0; i < count; ++i) {
    p[2 * i] = static_cast<BYTE>(ch & 0xFF);
    p[2 * i + 1] = static_cast<BYTE>(ch >> 8);
  }
}

// --- the private part: taken, kept, or mapped, field by field ---

struct FieldCase {
  // A name as understood by set_settings_field and get_settings_field.
  const char* field;
  const char* rejected;  // kept: the destination's value stays
  const char* accepted;  // taken
};

TEST(SettingsMerge, EachPrivateFieldTakesOnlyValidValues) {
  // Each row pairs a value just outside the valid range with one inside it. Fields listed twice
  // test both ends, e.g. Copies 0 and 1000 against 5 and 999, ScaleRatio 24 and 401 against 25 and
  // 400, DuplexEx 1, 171 and 172 against 170, 173 and 174.
  const FieldCase cases[] = {
      {"SavedPaperSize", "2", "265"},
      {"Orientation", "3", "2"},
      {"Copies", "1000", "999"},
      {"Copies", "0", "5"},
      {"Collate", "2", "1"},
      {"ReverseOrder", "2", "1"},
      {"ScaleRatio", "24", "25"},
      {"ScaleRatio", "401", "400"},
      {"ScaleOption", "3", "2"},
      {"NUP", "3", "16"},
      {"NUP", "8", "6"},
      {"NUPLayoutStyle", "5", "4"},
      {"NUPLayoutStyle", "0", "2"},
      {"WMBGApply", "0", "2"},
      {"WMRed", "2", "1"},
      {"NUPBorder", "3", "2"},
      {"TonerSaving", "2", "1"},
      {"Negative", "2", "1"},
      {"DuplexEx", "171", "173"},
      {"DuplexEx", "172", "174"},
      {"DuplexEx", "1", "170"},
      {"BookletSheets", "21", "20"},
      {"BookletSheets", "0", "1"},
      {"BookletBinding", "2", "1"},
      {"BookletDivideMode", "2", "0"},
      {"Feeding", "0", "2"},
      {"QualityMode", "3", "2"},
      {"TextAsBlack", "2", "1"},
      {"TwinColorEnable", "2", "1"},
      {"MonoType", "2", "1"},
      {"CenterImage", "-1", "1"},
      {"Faxdpi", "196", "600"},
      {"enableCoverPage", "4", "2"},
      {"enableDelayTime", "2", "1"},
      {"DelayTime", "-1", "3600"},
      {"DelayTimeHour", "24", "23"},
      {"DelayTimeMin", "60", "59"},
      {"SecuryEnable", "2", "1"},
      {"SecRemoveFile", "2", "0"},
      {"SecuryMode", "0", "2"},
      {"AccountingEnable", "2", "1"},
      {"PJLTimeOut", "59", "1800"},
      {"PJLTimeOut", "1801", "60"},
      {"FixedPaperSize", "2", "1"},
      {"JobBuildEnable", "2", "1"},
      {"Sorting", "2", "1"},
      {"WMBGEnable", "2", "1"},
  };
  // Fresh records per row, so one row's accepted value cannot become the next row's "kept" value.
  for (const FieldCase& c : cases) {
    const ENVIRONMENT before = metric_default();
    ENVIRONMENT dst = before;
    ENVIRONMENT src = letter_default();
    set(src, std::string(c.field) + "=" + c.rejected);
    // The merge succeeds even with a bad value: only that one field is dropped, not the whole
    // record.
    ASSERT_EQ(merge(dst, src), TRUE);
    // Compared against a fresh default rather than a literal, so the row holds whatever the
    // default happens to be.
    EXPECT_EQ(get(dst, c.field), get(before, c.field)) << c.field << " took " << c.rejected;
    set(src, std::string(c.field) + "=" + c.accepted);
    // Second merge into the same destination: the first rejection must not block the field. E.g.
    // Copies: 0 leaves the default in place, then 5 replaces it.
    ASSERT_EQ(merge(dst, src), TRUE);
    EXPECT_EQ(get(dst, c.field), c.accepted) << c.field;
  }
}

// Two groups in one merge. The first group of fields is set in the source but must end equal to a
// fresh default. TwinColorDiff and the inch sizes are taken even at values like -5 or 12345, and
// ComponentID becomes 5 although the source says 9.
TEST(SettingsMerge, FieldsThatAreNeverTakenOrAlwaysSet) {
  ENVIRONMENT dst = metric_default();
  ENVIRONMENT src = letter_default();
  // Never taken from outside.
  for (const char* a :
       {"Rotate180=1", "DummyPaperScale=1", "fwDriverCompare=77", "CustomFeature=9", "reserved1=ffffffff",
        "reserved2=01aa0000", "reserved3=0102030405060708", "dwPrivDATA=0x56495251"}) {
    set(src, a);
  }
  // Taken whatever the value; ComponentID always becomes 5.
  set(src, "TwinColorDiff=200");
  set(src, "InchPaperWidth=-5");
  set(src, "InchPaperLength=12345");
  set(src, "ComponentID=9");
  ASSERT_EQ(merge(dst, src), TRUE);
  // A fresh default, since dst has already been merged and is no longer a reference.
  const ENVIRONMENT before = metric_default();
  for (const char* f : {"Rotate180", "DummyPaperScale", "fwDriverCompare", "CustomFeature", "reserved1",
                        "reserved2", "reserved3", "dwPrivDATA"}) {
    EXPECT_EQ(get(dst, f), get(before, f)) << f;
  }
  EXPECT_EQ(get(dst, "TwinColorDiff"), "200");
  EXPECT_EQ(get(dst, "InchPaperWidth"), "-5");
  EXPECT_EQ(get(dst, "InchPaperLength"), "12345");
  EXPECT_EQ(get(dst, "ComponentID"), "5");
}

TEST(SettingsMerge, DensityFallsBackToFour) {
  // Unlike the fields above, a Density outside 1 to 7 is replaced by 4 instead of keeping the
  // destination's value. 0, 8 and the largest 32-bit value all give 4, while 1, 5 and 7 pass
  // unchanged.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"0", "4"}, {"8", "4"}, {"4294967295", "4"}, {"1", "1"}, {"7", "7"}, {"5", "5"}};
  for (const auto& c : cases) {
    ENVIRONMENT dst = metric_default();
    ENVIRONMENT src = letter_default();
    set(src, std::string("Density=") + c.in);
    ASSERT_EQ(merge(dst, src), TRUE);
    EXPECT_EQ(get(dst, "Density"), c.out) << c.in;
  }
  // A fresh record holds 3, so the 4 above is a fixed fallback and not the destination's own value
  // kept.
  EXPECT_EQ(get(metric_default(), "Density"), "3");  // a fresh record
}

// ScaleToPage is read only after ScaleOption has been taken, and only when it names a paper. With
// option 5 refused, the option stays at the default 0 and the page at 9 even though 11 is a valid
// paper.
TEST(SettingsMerge, ScaleToPageComesOnlyWithScaleOptionAndOnlyWhenItIsAPaper) {
  const struct {
    const char* option;
    const char* page;
    const char* wantOption;
    const char* wantPage;
  } cases[] = {
      {"1", "11", "1", "11"},    // taken together
      {"1", "2", "1", "9"},      // option taken, page not a paper: kept
      {"5", "11", "0", "9"},     // option rejected: page not even looked at
      {"2", "354", "2", "354"},  // a PS variant of A4 is a paper
  };
  for (const auto& c : cases) {
    ENVIRONMENT dst = metric_default();
    ENVIRONMENT src = letter_default();
    set(src, std::string("ScaleOption=") + c.option);
    set(src, std::string("ScaleToPage=") + c.page);
    ASSERT_EQ(merge(dst, src), TRUE);
    EXPECT_EQ(get(dst, "ScaleOption"), c.wantOption) << c.option << "/" << c.page;
    EXPECT_EQ(get(dst, "ScaleToPage"), c.wantPage) << c.option << "/" << c.page;
  }
}

TEST(SettingsMerge, WatermarkStringsAreTakenTogetherAndOnlyWhenBothFit) {
  // wmName holds 64 units (see fill_units below), so 63 characters plus a terminator is the
  // longest name that fits. 259 is the longest text taken here.
  const std::string name63(63, 'n'), name64(64, 'n');
  const std::string text259(259, 't');
  struct Case {
    std::string name;
    std::string text;
    bool overlongName;  // fill wmName completely (no terminator inside the field)
    bool taken;
  } cases[] = {
      {"Confidential", "CONFIDENTIAL", false, true},
      {name63, text259, false, true},
      {name64.substr(0, 63), "x", true, false},
  };
  for (const Case& c : cases) {
    // Distinct old values in the destination, so a refused pair is visible as "Old" and "old
    // text".
    ENVIRONMENT dst = metric_default();
    set(dst, "wmName=Old");
    set(dst, "wmString=old text");
    ENVIRONMENT src = letter_default();
    set(src, "WMBGEnable=1");
    set(src, "wmName=" + c.name);
    set(src, "wmString=" + c.text);
    // Overwrites the name just set with 64 units, filling the member so no terminator is left in
    // it. The text "x" fits, yet the pair is still refused as a whole.
    if (c.overlongName) fill_units(src, offsetof(PRIVDEVMODE, wmName), 64, u'n');
    ASSERT_EQ(merge(dst, src), TRUE);
    // The enable flag is checked on its own and does not depend on the strings being taken.
    EXPECT_EQ(get(dst, "WMBGEnable"), "1");  // taken in every case
    EXPECT_EQ(get(dst, "wmName"), c.taken ? c.name : "Old");
    EXPECT_EQ(get(dst, "wmString"), c.taken ? c.text : "old text");
  }
}

// Two ways of handling overruns. SecID and the account texts are cut to fit, while ReservedText,
// filled completely, is refused and the destination keeps "keep".
TEST(SettingsMerge, OverlongTextsAreCutOrRefused) {
  ENVIRONMENT dst = metric_default();
  ENVIRONMENT src = letter_default();
  // SecID of 40 characters: the member holds 34 units, the last 6 run into SecPassWord.
  fill_units(src, offsetof(PRIVDEVMODE, SecID), 40, u'i');
  // ActName and ActPWD completely full (no terminator), ReservedText full as well.
  fill_units(src, offsetof(PRIVDEVMODE, ActName), 29, u'a');
  // Like ActName, 29 units with no terminator; both come back cut to 28 characters.
  fill_units(src, offsetof(PRIVDEVMODE, ActPWD), 29, u'w');
  set(dst, "ReservedText=keep");
  fill_units(src, offsetof(PRIVDEVMODE, ReservedText), 32, u'r');
  ASSERT_EQ(merge(dst, src), TRUE);
  // SecID holds 34 units, so 40 written units end as 33 characters plus a terminator.
  EXPECT_EQ(get(dst, "SecID"), std::string(33, 'i'));
  // The 6 units written past SecID lie at the start of the source's SecPassWord and are taken
  // there as an ordinary value.
  EXPECT_EQ(get(dst, "SecPassWord"), std::string(6, 'i'));  // what the overflow left there
  EXPECT_EQ(get(dst, "ActName"), std::string(28, 'a'));
  EXPECT_EQ(get(dst, "ActPWD"), std::string(28, 'w'));
  EXPECT_EQ(get(dst, "ReservedText"), "keep");
}

TEST(SettingsMerge, ShorterTextLeavesNoStaleCharacters) {
  ENVIRONMENT dst = metric_default();
  set(dst, "SecPassWord=longpassword1234");
  ENVIRONMENT src = letter_default();
  set(src, "SecPassWord=ab");
  ASSERT_EQ(merge(dst, src), TRUE);
  EXPECT_EQ(get(dst, "SecPassWord"), "ab");
  // "ab" is 2 UTF-16 units, i.e. 4 bytes. Every byte from offset 4 to the end of the member must
  // be 0, so any tail of "longpassword1234" left behind would fail here.
  const BYTE* field = reinterpret_cast<const BYTE*>(&dst.pdm) + offsetof(PRIVDEVMODE, SecPassWord);
  for (std::size_t i = 4; i < sizeof(PRIVDEVMODE::SecPassWord); ++i) EXPECT_EQ(field[i], 0) << i;
}

// --- which private parts are taken at all ---

TEST(SettingsMerge, PrivatePartNeedsItsSizeAndSignature) {
  // The private part is taken only with a 1081-byte dmDriverExtra and one of the two known
  // signatures; 1080 bytes, 0, or another signature means the private part is ignored entirely.
  struct Case {
    const char* what;
    WORD driverExtra;
    DWORD signature;
    bool taken;
  } cases[] = {
      {"PRIV", 1081, PRIVDATA_SIGNATURE, true},           {"QRIV", 1081, PRIVDATA_SIGNATURE_UNKNOWN, true},
      {"other signature", 1081, 0x56495253, false},       {"one byte short", 1080, PRIVDATA_SIGNATURE, false},
      {"public part only", 0, PRIVDATA_SIGNATURE, false},
  };
  for (const Case& c : cases) {
    ENVIRONMENT dst = metric_default();
    const ENVIRONMENT before = dst;
    ENVIRONMENT src = letter_default();
    src.dm.dmDriverExtra = c.driverExtra;
    src.pdm.dwPrivDATA = c.signature;
    set(src, "Copies=7");
    set(src, "Density=6");
    set(src, "dmCopies=2");
    // The merge succeeds in every row, since a refused private part is not an error.
    ASSERT_EQ(merge(dst, src), TRUE) << c.what;
    EXPECT_EQ(+dst.dm.dmCopies, 2) << c.what;  // the public part is merged in every case
    if (c.taken) {
      EXPECT_EQ(+dst.pdm.Copies, 7) << c.what;
      EXPECT_EQ(+dst.pdm.Density, 6u) << c.what;
      // The destination ends with PRIVDATA_SIGNATURE even when the source carried
      // PRIVDATA_SIGNATURE_UNKNOWN.
      EXPECT_EQ(+dst.pdm.dwPrivDATA, PRIVDATA_SIGNATURE) << c.what;
    } else {
      // A refused private part leaves every private byte of the destination as it was, not just
      // the two fields set.
      EXPECT_TRUE(same_private(dst, before)) << c.what;
    }
  }
}

// An older record's private part follows its shorter public part. Its signature is looked for
// there, not at byte 220, which lies inside its private part.
TEST(SettingsMerge, PrivatePartOfAShorterRecordIsFoundAfterItsPublicPart) {
  // 188 and 212 are shorter public parts. The record is built as that many bytes of the public
  // part directly followed by a full private part, with dmDriverExtra copied from the default.
  for (WORD size : {WORD{188}, WORD{212}}) {
    ENVIRONMENT full = letter_default();
    full.pdm.Copies = 9;
    std::vector<BYTE> rec(size + sizeof(PRIVDEVMODE));
    std::memcpy(rec.data(), &full.dm, size);
    std::memcpy(rec.data() + size, &full.pdm, sizeof(PRIVDEVMODE));
    auto* dm = reinterpret_cast<DEVMODEW*>(rec.data());
    // The copied public bytes still state the full size, so dmSize must be lowered to match the
    // layout.
    dm->dmSize = size;
    ENVIRONMENT dst = metric_default();
    // The vector is passed as a byte range, so the merge may read only rec.size() bytes.
    ASSERT_EQ(nx::merge_outside_record(&dst, rec), TRUE) << size;
    EXPECT_EQ(+dst.pdm.Copies, 9) << size;

    // "PRIV" at byte 220 but not after the public part: not a private part of ours.
    std::memset(rec.data() + size, 0, 4);
    std::memcpy(rec.data() + 220, "PRIV", 4);
    ENVIRONMENT dst2 = metric_default();
    const ENVIRONMENT before = dst2;
    ASSERT_EQ(nx::merge_outside_record(&dst2, rec), TRUE) << size;
    // Even with "PRIV" at byte 220, the signature is looked for only right after dmSize bytes,
    // where it was zeroed.
    EXPECT_TRUE(same_private(dst2, before)) << size;
  }
}

// --- the public part ---

TEST(SettingsMerge, PublicFieldsTakeOnlyValidValues) {
  // The source is also metric_default, so only the assigned field differs. An invalid value leaves
  // the destination's default, e.g. dmOrientation 3 gives 1 and dmScale 401 gives 100. Some rows
  // read a derived field instead: dmPrintQuality 1200 also sets dmYResolution, 300 and 360 become
  // 600, dmPaperSize 2 is replaced by 9, paper 11 sets a length of 2100, dmDuplex 3 sets
  // DuplexEnable, and dmDeviceName is never taken.
  struct Case {
    const char* assignment;
    const char* field;
    const char* want;  // value in the destination afterwards (destination: metric default)
  } cases[] = {
      {"dmOrientation=2", "dmOrientation", "2"},
      {"dmOrientation=3", "dmOrientation", "1"},
      {"dmCopies=999", "dmCopies", "999"},
      {"dmCopies=1000", "dmCopies", "1"},
      {"dmCopies=0", "dmCopies", "1"},
      {"dmScale=25", "dmScale", "25"},
      {"dmScale=401", "dmScale", "100"},
      {"dmCollate=1", "dmCollate", "1"},
      {"dmCollate=2", "dmCollate", "0"},
      {"dmDefaultSource=1234", "dmDefaultSource", "1234"},
      {"dmMediaType=99999", "dmMediaType", "99999"},
      {"dmColor=2", "dmColor", "1"},
      {"dmPrintQuality=1200", "dmPrintQuality", "1200"},
      {"dmPrintQuality=1200", "dmYResolution", "1200"},
      {"dmPrintQuality=300", "dmPrintQuality", "600"},
      {"dmPrintQuality=360", "dmYResolution", "600"},
      {"dmPaperSize=2", "dmPaperSize", "9"},
      {"dmPaperSize=11", "dmPaperLength", "2100"},
      {"dmPaperSize=265", "dmPaperSize", "265"},
      {"dmPaperSize=265", "dmPaperWidth", "2100"},
      {"dmDuplex=3", "dmDuplex", "3"},
      {"dmDuplex=3", "DuplexEnable", "1"},
      {"dmDuplex=5", "dmDuplex", "1"},
      {"dmDeviceName=Other", "dmDeviceName", "Office"},
  };
  for (const Case& c : cases) {
    ENVIRONMENT dst = metric_default();
    ENVIRONMENT src = metric_default();
    set(src, c.assignment);
    ASSERT_EQ(merge(dst, src), TRUE) << c.assignment;
    EXPECT_EQ(get(dst, c.field), c.want) << c.assignment;
  }
}

TEST(SettingsMerge, PresenceBitsGateTheirFields) {
  ENVIRONMENT dst = metric_default();
  // Both records clear dmFields, so every field gated by a bit keeps the destination's value.
  dst.dm.dmFields = 0;
  ENVIRONMENT src = letter_default();
  src.dm.dmFields = 0;
  src.dm.dmOrientation = 2;
  src.dm.dmCopies = 3;
  src.dm.dmDefaultSource = 4;
  src.dm.dmCollate = 1;
  src.dm.dmMediaType = 262;
  src.dm.dmPrintQuality = 300;
  src.dm.dmPaperSize = 1;  // paper and scale need no bit
  src.dm.dmScale = 50;
  ASSERT_EQ(merge(dst, src), TRUE);
  EXPECT_EQ(+dst.dm.dmOrientation, 1);
  EXPECT_EQ(+dst.dm.dmCopies, 1);
  EXPECT_EQ(+dst.dm.dmDefaultSource, 7);
  EXPECT_EQ(+dst.dm.dmCollate, 0);
  // The source's 262 is not taken without its presence bit, so the destination's default 257
  // stays.
  EXPECT_EQ(+dst.dm.dmMediaType, 257u);
  EXPECT_EQ(+dst.dm.dmPaperSize, 1);
  EXPECT_EQ(+dst.dm.dmScale, 50);
  // Copies, print quality, Y resolution and colour are stated in any case; the paper bit with the paper.
  EXPECT_EQ(+dst.dm.dmFields, DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR | DM_PAPERSIZE);
  // The source's 300 is not taken; the destination's print quality stays 600.
  EXPECT_EQ(+dst.dm.dmPrintQuality, 600);
}

TEST(SettingsMerge, CustomPaperIsTakenWhateverThePresenceBitsSay) {
  // A destination form name is set so its clearing by a custom paper can be seen.
  ENVIRONMENT dst = metric_default();
  set(dst, "dmFormName=A4");
  ENVIRONMENT src = letter_default();
  src.dm.dmFields = 0;
  src.dm.dmPaperSize = DMPAPER_USER;
  src.dm.dmPaperWidth = 1000;
  src.dm.dmPaperLength = 2000;
  // Paper size, width and length are taken with dmFields at 0, and all three paper bits are set
  // afterwards.
  ASSERT_EQ(merge(dst, src), TRUE);
  EXPECT_EQ(+dst.dm.dmPaperSize, DMPAPER_USER);
  EXPECT_EQ(+dst.dm.dmPaperWidth, 1000);
  EXPECT_EQ(+dst.dm.dmPaperLength, 2000);
  EXPECT_EQ(get(dst, "dmFormName"), "");
  EXPECT_EQ(dst.dm.dmFields & (DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH),
            DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
}

// An invalid dmDuplex of 5 is resolved against the source's private DuplexEnable. With 0 the page
// becomes simplex (1) and DuplexEnable stays 0. With 1 dmDuplex becomes 0 and DuplexEnable stays
// 1.
TEST(SettingsMerge, InvalidDuplexBecomesZeroOnlyWhileDuplexStaysEnabled) {
  struct Case {
    const char* srcDuplexEnable;  // in a merged private part
    SHORT wantDuplex;
    const char* wantEnable;
  } cases[] = {
      {"0", 1, "0"},  // invalid duplex, duplex off: simplex
      {"1", 0, "1"},  // invalid duplex, duplex on: the invalid value is shown as 0
  };
  for (const Case& c : cases) {
    ENVIRONMENT dst = metric_default();
    ENVIRONMENT src = letter_default();
    set(src, "dmDuplex=5");
    set(src, std::string("DuplexEnable=") + c.srcDuplexEnable);
    ASSERT_EQ(merge(dst, src), TRUE);
    EXPECT_EQ(+dst.dm.dmDuplex, c.wantDuplex) << c.srcDuplexEnable;
    EXPECT_EQ(get(dst, "DuplexEnable"), c.wantEnable) << c.srcDuplexEnable;
  }
  // Long-edge duplex in the public part switches duplex on even against the private part.
  ENVIRONMENT dst = metric_default();
  // Opposite direction: a valid long-edge dmDuplex 2 overrides a private DuplexEnable of 0 and
  // sets it to 1.
  ENVIRONMENT src = letter_default();
  set(src, "dmDuplex=2");
  set(src, "DuplexEnable=0");
  ASSERT_EQ(merge(dst, src), TRUE);
  EXPECT_EQ(+dst.dm.dmDuplex, 2);
  EXPECT_EQ(+dst.pdm.DuplexEnable, 1);
}

// --- versions, sizes and missing records ---

TEST(SettingsMerge, OlderAndUnknownVersions) {
  // dmSize 156 with its own version 0x320: accepted, only its first 156 bytes count.
  ENVIRONMENT src = letter_default();
  // A 156-byte public part with no private part: only members inside those 156 bytes are read.
  // dmCopies at byte 86 is taken, while dmMediaType at byte 196 is not and the destination keeps
  // 257.
  src.dm.dmSize = 156;
  src.dm.dmSpecVersion = 0x320;
  src.dm.dmDriverExtra = 0;
  src.dm.dmCopies = 4;       // byte 86: inside
  src.dm.dmMediaType = 999;  // byte 196: outside
  ENVIRONMENT dst = metric_default();
  ASSERT_EQ(merge(dst, src), TRUE);
  EXPECT_EQ(+dst.dm.dmCopies, 4);
  EXPECT_EQ(+dst.dm.dmMediaType, 257u);

  // dmSize 200 and no version: refused, the destination unchanged.
  ENVIRONMENT bad = letter_default();
  bad.dm.dmSize = 200;
  bad.dm.dmSpecVersion = 0;
  ENVIRONMENT dst2 = metric_default();
  const ENVIRONMENT before = dst2;
  // A size of 200 with no spec version fails the whole merge with FALSE, and the whole ENVIRONMENT
  // must stay byte-identical.
  EXPECT_EQ(merge(dst2, bad), FALSE);
  EXPECT_EQ(std::memcmp(&dst2, &before, sizeof before), 0);
}

TEST(SettingsMerge, MissingRecords) {
  ENVIRONMENT dst = metric_default();
  const ENVIRONMENT before = dst;
  // A null source is not an error: TRUE, and the destination is untouched.
  EXPECT_EQ(ValidateSetDevMode(&dst, nullptr), TRUE);  // nothing to merge: defaults stand
  EXPECT_EQ(std::memcmp(&dst, &before, sizeof before), 0);
  EXPECT_EQ(ValidateSetDevMode(nullptr, &before.dm), FALSE);  // no destination is a failure
  // ConvertDevmode reports -1 when either record is null.
  EXPECT_EQ(ConvertDevmode(nullptr, &dst.dm), -1);
  EXPECT_EQ(ConvertDevmode(&before.dm, nullptr), -1);
}

TEST(SettingsMerge, ConvertCopiesAsFarAsBothRecordsReach) {
  ENVIRONMENT src = letter_default();
  ENVIRONMENT dst = metric_default();
  // The returned count is the bytes covered: 220 public plus 1081 private for two full records,
  // with the private part copied whole.
  EXPECT_EQ(ConvertDevmode(&src.dm, &dst.dm), 220 + 1081);
  EXPECT_EQ(std::memcmp(&dst.pdm, &src.pdm, sizeof src.pdm), 0);

  // Into a 212-byte record with 100 private bytes: its own version, sizes and driver version stay.
  std::vector<BYTE> small(212 + 100, 0);
  auto* out = reinterpret_cast<DEVMODEW*>(small.data());
  out->dmSize = 212;
  out->dmDriverExtra = 100;
  out->dmDriverVersion = 0x123;
  // Into a smaller target the count is that target's own 212 + 100. Only the first 100 private
  // bytes are copied; its dmSize, dmDriverExtra and dmDriverVersion stay, while dmSpecVersion is
  // written as 0x400 and the paper comes from the source.
  EXPECT_EQ(ConvertDevmode(&src.dm, out), 212 + 100);
  EXPECT_EQ(out->dmSpecVersion, 0x400);
  EXPECT_EQ(out->dmSize, 212);
  EXPECT_EQ(out->dmDriverExtra, 100);
  EXPECT_EQ(out->dmDriverVersion, 0x123);
  EXPECT_EQ(out->dmPaperSize, 1);
  EXPECT_EQ(std::memcmp(small.data() + 212, &src.pdm, 100), 0);
}

// The byte range must reach the whole record, 220 + 1081 = 1301 bytes; 1300 or fewer is refused,
// even 0.
TEST(SettingsMerge, BufferOfKnownLengthMustHoldTheWholeRecord) {
  const ENVIRONMENT src = letter_default();
  std::vector<BYTE> bytes(sizeof src);
  std::memcpy(bytes.data(), &src, sizeof src);
  const struct {
    std::size_t length;
    BOOL result;
  } cases[] = {{0, FALSE}, {71, FALSE}, {72, FALSE}, {1300, FALSE}, {1301, TRUE}};
  for (const auto& c : cases) {
    ENVIRONMENT dst = metric_default();
    // The span cuts the same full copy to each length, so only the length differs between rows.
    EXPECT_EQ(nx::merge_outside_record(&dst, std::span<const BYTE>(bytes.data(), c.length)), c.result)
        << c.length;
  }
}

}  // namespace
