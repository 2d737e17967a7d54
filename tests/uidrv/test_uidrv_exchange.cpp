// The settings exchange with the core driver's record: the mapped fields both ways, the bytes
// the exchange does not own left as they were, and records too short for the exchange refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "nx/feature.h"
#include "nx/settings.h"
#include "uidrv_test_util.h"

namespace {

// Length of every core buffer built here, passed as the size to MT2NOX and NOX2MT.
constexpr std::size_t kCoreSize = 5200;

// Fields sit at unaligned offsets such as 3881 and 4553, so values are assembled byte by byte,
// lowest byte first, instead of being read through typed pointers.
struct Core {
  std::vector<BYTE> bytes = std::vector<BYTE>(kCoreSize);
  // The int16_t cast sign-extends, so 0xFFF4 reads as -12, as the check at offset 1816 expects.
  int i16(std::size_t at) const { return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8); }
  int32_t i32(std::size_t at) const {
    // The top byte is widened to uint32_t before the shift by 24, so a high bit is not shifted
    // through a plain int.
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                static_cast<uint32_t>(bytes[at + 3]) << 24);
  }
  void put16(std::size_t at, int v) {
    bytes[at] = static_cast<BYTE>(v);
    bytes[at + 1] = static_cast<BYTE>(v >> 8);
  }
  void put32(std::size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(static_cast<uint32_t>(v) >> (8 * i));
  }
  // Views the buffer's start as the public record that patterned() fills.
  DEVMODEW& dm() { return *reinterpret_cast<DEVMODEW*>(bytes.data()); }
};

// A core record whose every byte carries a pattern, with a valid public part.
Core patterned() {
  // Byte i holds (i*7+3) mod 256, so byte 10 holds 73. The public part is then overwritten with
  // defaults, giving the converters a valid header while any stray write elsewhere shows up.
  Core c;
  for (std::size_t i = 0; i < c.bytes.size(); ++i) c.bytes[i] = static_cast<BYTE>(i * 7 + 3);
  ENVIRONMENT env{};
  SetDefaultDevMode(&env, u"Office", TRUE);
  std::memcpy(c.bytes.data(), &env.dm, sizeof(DEVMODEW));
  return c;
}

// Builds a session without a printer. Both self pointers point at the record itself, and rows with
// a nonzero code are marked available with status 1. The caller owns the record and deletes it,
// here through unique_ptr.
UIDATA* session(DWORD feature) {
  auto* ui = new UIDATA{};
  ui->pSelf = ui->pSelf2 = ui;
  ui->dwSize = sizeof(UIDATA);
  ui->dwVersion = UIDATA_VERSION;
  ui->DriverFeature = feature;
  for (std::size_t i = 0; i < nx::kFixedPaperTable.size(); ++i) {
    ui->PaperTable[i] = nx::kFixedPaperTable[i];
    if (ui->PaperTable[i].code != 0) ui->PaperTable[i].status = 1;
  }
  // 8 bytes are the four UTF-16 units of "0.1" including its terminator.
  std::memcpy(ui->DriverVersion, u"0.1", 8);
  return ui;
}

ENVIRONMENT working() {
  ENVIRONMENT env{};
  SetDefaultDevMode(&env, u"Office", TRUE);
  return env;
}

TEST(Exchange, CoreToWorkingMapsTheTablesCases) {
  std::unique_ptr<UIDATA> ui(session(nx::drv_feature::kXL));
  Core c = patterned();
  c.put16(388, 33);  // fit to a paper
  c.put16(390, 9);   // A4
  // Clears the field that the dummy-paper case later expects NOX2MT to set to 1.
  c.put16(4553, 0);
  c.put16(396, 100);  // booklet with all pages at once
  c.put16(1808, 1);   // right binding
  // Together, the values at 398 and 400 come back as NUP 4 and NUPBorder 2.
  c.put32(400, 4);
  c.put16(398, 4);
  c.put16(4782, 0);  // no time-out: the core record gets 300, the working record keeps its own
  c.put32(3881, 1);
  c.put32(3889, 6);
  ENVIRONMENT w = working();
  // Saved because a zero time-out in the core record must leave the working record's own value in
  // place.
  const WORD timeout = w.pdm.PJLTimeOut;
  ASSERT_TRUE(MT2NOX(c.bytes.data(), c.bytes.size(), &w, ui.get()));
  EXPECT_EQ(+w.pdm.ScaleOption, 1);
  EXPECT_EQ(+w.pdm.ScaleToPage, 9);
  EXPECT_EQ(+w.pdm.CenterImage, 0);
  EXPECT_EQ(+w.pdm.DuplexEnable, 1);
  EXPECT_EQ(+w.pdm.DuplexEx, 173);
  EXPECT_EQ(+w.pdm.BookletDivideMode, 1);
  EXPECT_EQ(+w.pdm.BookletBinding, 1);
  EXPECT_EQ(+w.pdm.NUP, 4u);
  EXPECT_EQ(+w.pdm.NUPBorder, 2u);
  EXPECT_EQ(+w.pdm.TonerSaving, 1u);
  EXPECT_EQ(+w.pdm.Density, 6u);
  EXPECT_EQ(+w.pdm.PJLTimeOut, timeout);
  // MT2NOX writes into its input as well: the zero time-out in the core record becomes 300.
  EXPECT_EQ(c.i16(4782), 300);
  EXPECT_EQ(+w.pdm.QualityMode, 0);
  uint32_t version = 0;
  std::memcpy(&version, w.pdm.reserved2, 4);
  EXPECT_EQ(version, 0xAA01u);

  // In the second pass on the same working record, a nonzero time-out is not copied as-is: 20
  // becomes 60.
  c.put16(396, 12);
  c.put16(4782, 20);
  ASSERT_TRUE(MT2NOX(c.bytes.data(), c.bytes.size(), &w, ui.get()));
  EXPECT_EQ(+w.pdm.BookletDivideMode, 0);
  EXPECT_EQ(+w.pdm.PJLTimeOut, 60);
}

TEST(Exchange, WorkingToCoreMapsTheTablesCases) {
  // The same working record goes into a PS and an XL session. The value at 1816 is -12 for one and
  // -30 for the other, so it depends on DriverFeature.
  std::unique_ptr<UIDATA> ps(session(nx::drv_feature::kPS)), xl(session(nx::drv_feature::kXL));
  ENVIRONMENT w = working();
  w.dm.dmDuplex = 2;
  w.pdm.DuplexEnable = 1;
  w.pdm.DuplexEx = 173;
  w.pdm.BookletDivideMode = 0;
  w.pdm.BookletSheets = 5;
  w.pdm.Density = 7;
  Core c = patterned();
  ASSERT_TRUE(NOX2MT(&w, c.bytes.data(), c.bytes.size(), ps.get()));
  EXPECT_EQ(c.i16(396), 20);
  EXPECT_EQ(c.i16(386), 1);
  EXPECT_EQ(c.i16(1816), -12);
  ASSERT_TRUE(NOX2MT(&w, c.bytes.data(), c.bytes.size(), xl.get()));
  EXPECT_EQ(c.i16(1816), -30);
  // This is the session's "0.1" text, stored as UTF-16 units.
  EXPECT_EQ(c.i16(4784), u'0');  // the driver version text
  EXPECT_EQ(c.i16(4786), u'.');

  // A dummy paper with a zoom is handed over as fit onto A4.
  xl->PaperTable[1].attrib |= PAPER_ATTRIB_DUMMY;  // A4 row (code 9) marked dummy for the test
  // A4 with a user scale of 80 on the dummy row: the core record gets the fit-to-paper setting,
  // paper 9 and A4's 2100 by 2970, and the 32-bit value at 1974 is zeroed.
  w.dm.dmPaperSize = 9;
  w.pdm.ScaleOption = 2;
  w.pdm.ScaleRatio = 80;
  ASSERT_TRUE(NOX2MT(&w, c.bytes.data(), c.bytes.size(), xl.get()));
  EXPECT_EQ(c.i16(4553), 1);
  EXPECT_EQ(c.i16(388), 33);
  EXPECT_EQ(c.i16(390), 9);
  EXPECT_EQ(c.i16(394), 2100);
  EXPECT_EQ(c.i16(392), 2970);
  EXPECT_EQ(c.i32(1974), 0);
}

// The core record's bytes that no row names pass through both conversions unchanged; every
// mapped field comes back as it went.
TEST(Exchange, RoundTripKeepsTheMappedFieldsAndLeavesTheRestByteIdentical) {
  std::unique_ptr<UIDATA> ui(session(nx::drv_feature::kXL));
  ENVIRONMENT w = working();
  w.pdm.NUP = 4;
  w.pdm.NUPLayoutStyle = 3;
  w.pdm.NUPBorder = 1;
  w.pdm.TonerSaving = 1;
  w.pdm.Negative = 1;
  w.pdm.Density = 2;
  w.pdm.WMBGEnable = 1;
  w.pdm.ReverseOrder = 1;
  w.pdm.SecuryEnable = 1;
  w.pdm.SecuryMode = 2;
  w.pdm.AccountingEnable = 1;
  w.pdm.TextAsBlack = 1;
  w.pdm.PJLTimeOut = 900;
  w.pdm.ScaleOption = 2;
  w.pdm.ScaleRatio = 150;
  const char16_t name[] = u"Confidential";
  std::memcpy(reinterpret_cast<BYTE*>(&w.pdm) + offsetof(PRIVDEVMODE, wmName), name, sizeof name);
  const char16_t id[] = u"job-77";
  std::memcpy(reinterpret_cast<BYTE*>(&w.pdm) + offsetof(PRIVDEVMODE, SecID), id, sizeof id);

  Core c = patterned();
  // A copy of the patterned buffer, kept to check afterwards that unmapped bytes are untouched.
  const Core before = c;
  ASSERT_TRUE(NOX2MT(&w, c.bytes.data(), c.bytes.size(), ui.get()));
  ENVIRONMENT back = working();
  ASSERT_TRUE(MT2NOX(c.bytes.data(), c.bytes.size(), &back, ui.get()));
  // The unary plus prints small field types as numbers in failure messages.
  for (auto field :
       {&PRIVDEVMODE::NUP, &PRIVDEVMODE::NUPLayoutStyle, &PRIVDEVMODE::NUPBorder, &PRIVDEVMODE::TonerSaving,
        &PRIVDEVMODE::Negative, &PRIVDEVMODE::Density, &PRIVDEVMODE::WMBGEnable})
    EXPECT_EQ(+(back.pdm.*field), +(w.pdm.*field));
  EXPECT_EQ(+back.pdm.ReverseOrder, 1u);
  EXPECT_EQ(+back.pdm.SecuryEnable, 1);
  EXPECT_EQ(+back.pdm.SecuryMode, 2);
  EXPECT_EQ(+back.pdm.AccountingEnable, 1);
  EXPECT_EQ(+back.pdm.TextAsBlack, 1);
  EXPECT_EQ(+back.pdm.PJLTimeOut, 900);
  EXPECT_EQ(+back.pdm.ScaleOption, 2);
  EXPECT_EQ(+back.pdm.ScaleRatio, 150);
  EXPECT_EQ(
      std::memcmp(reinterpret_cast<BYTE*>(&back.pdm) + offsetof(PRIVDEVMODE, wmName), name, sizeof name), 0);
  EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE*>(&back.pdm) + offsetof(PRIVDEVMODE, SecID), id, sizeof id), 0);

  // Bytes outside every mapped field are the pattern still.
  struct Span {
    std::size_t at, size;
  };
  // Each span is an offset and a length that the exchange may write. The spans include the whole
  // public part and the 520 bytes of version text.
  const Span mapped[] = {{0, 220},  {364, 4},    {384, 20},   {400, 4},   {412, 228}, {1724, 2},
                         {1802, 4}, {1808, 4},   {1816, 2},   {1946, 2},  {1972, 10}, {1988, 2},
                         {1998, 2}, {3881, 660}, {4541, 243}, {4784, 520}};
  // The ASSERT stops at the first stray byte, so a bad range gives one message instead of
  // hundreds.
  for (std::size_t i = 0; i < c.bytes.size(); ++i) {
    bool owned = false;
    for (const Span& s : mapped) owned = owned || (i >= s.at && i < s.at + s.size);
    if (!owned) {
      ASSERT_EQ(c.bytes[i], before.bytes[i]) << "byte " << i;
    }
  }
}

TEST(Exchange, RecordsTooShortForTheExchangeAreRefused) {
  std::unique_ptr<UIDATA> ui(session(nx::drv_feature::kXL));
  // One byte below the minimum: both directions must fail and must leave both the buffer and the
  // working record byte-identical.
  std::vector<BYTE> small(CORE_RECORD_MIN_SIZE - 1, 0xAB);
  const std::vector<BYTE> before = small;
  ENVIRONMENT w = working();
  const ENVIRONMENT wBefore = w;
  EXPECT_FALSE(MT2NOX(small.data(), small.size(), &w, ui.get()));
  EXPECT_FALSE(NOX2MT(&w, small.data(), small.size(), ui.get()));
  EXPECT_EQ(small, before);
  EXPECT_EQ(std::memcmp(&w, &wBefore, sizeof w), 0);
  // Exactly long enough: the version text is cut to its terminator.
  std::vector<BYTE> exact(CORE_RECORD_MIN_SIZE, 0);
  EXPECT_TRUE(NOX2MT(&w, exact.data(), exact.size(), ui.get()));
  EXPECT_EQ(exact[4784], 0);
}

}  // namespace
