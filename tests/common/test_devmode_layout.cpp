// The job settings record as a stored format: the bytes of a default record, and the by-name
// member table against the layout.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "nx/settings-fields.h"
#include "nx/settings.h"

namespace {

using Image = std::array<BYTE, sizeof(ENVIRONMENT)>;

// Writers shaped like the record: a little-endian integer or a UTF-16 text at a record offset.
void put16(Image& b, std::size_t off, unsigned v) {
  b[off] = static_cast<BYTE>(v);
  b[off + 1] = static_cast<BYTE>(v >> 8);
}
void put32(Image& b, std::size_t off, unsigned long v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<BYTE>(v >> (8 * i));
}
void put_text(Image& b, std::size_t off, std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) put16(b, off + 2 * i, s[i]);
}
constexpr std::size_t P = 220;  // start of the private part

// The default record of a metric country for printer "Office", built field by field.
Image expected_metric_default() {
  Image b{};
  put_text(b, 0, u"Office");                                       // dmDeviceName
  put16(b, 64, 0x401);                                             // dmSpecVersion
  put16(b, 66, 0x500);                                             // dmDriverVersion
  put16(b, 68, 220);                                               // dmSize
  put16(b, 70, 1081);                                              // dmDriverExtra
  put32(b, 72, 0x0201F70F);                                        // dmFields
  put16(b, 76, 1);                                                 // dmOrientation
  put16(b, 78, 9);                                                 // dmPaperSize: A4
  put16(b, 80, 2970);                                              // dmPaperLength
  put16(b, 82, 2100);                                              // dmPaperWidth
  put16(b, 84, 100);                                               // dmScale
  put16(b, 86, 1);                                                 // dmCopies
  put16(b, 88, 7);                                                 // dmDefaultSource: automatic
  put16(b, 90, 600);                                               // dmPrintQuality
  put16(b, 92, 1);                                                 // dmColor
  put16(b, 94, 1);                                                 // dmDuplex
  put16(b, 96, 600);                                               // dmYResolution
  put16(b, 98, 1);                                                 // dmTTOption
  put32(b, 180, 1);                                                // dmNup
  put32(b, 196, 257);                                              // dmMediaType
  put32(b, 200, 257);                                              // dmDitherType
  b[P + 0] = 'P', b[P + 1] = 'R', b[P + 2] = 'I', b[P + 3] = 'V';  // dwPrivDATA
  put32(b, P + 20, 1);                                             // WMBGApply
  put32(b, P + 676, 1);                                            // NUP
  put32(b, P + 680, 1);                                            // NUPLayoutStyle
  put32(b, P + 696, 3);                                            // Density
  put16(b, P + 700, 100);                                          // ScaleRatio
  put16(b, P + 704, 9);                                            // ScaleToPage
  put16(b, P + 710, 1);                                            // Feeding
  put16(b, P + 714, 1);                                            // Copies
  put16(b, P + 716, 1);                                            // Orientation
  put16(b, P + 748, 1);                                            // SecuryMode
  put16(b, P + 818, 3);                                            // BookletSheets
  put16(b, P + 939, 300);                                          // PJLTimeOut
  put32(b, P + 1049, 1);                                           // SecRemoveFile
  put16(b, P + 1053, 9);                                           // SavedPaperSize
  b[P + 1056] = 1;                                                 // BookletDivideMode
  b[P + 1059] = 30;                                                // TwinColorDiff
  put16(b, P + 1060, 826);                                         // InchPaperWidth
  put16(b, P + 1062, 1169);                                        // InchPaperLength
  b[P + 1070] = 5;                                                 // ComponentID
  return b;
}

std::string first_difference(const Image& want, const BYTE* got) {
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] != got[i]) {
      const nx::SettingsField* owner = nullptr;
      for (const nx::SettingsField& f : nx::kSettingsFields) {
        if (i >= f.offset && i < f.offset + f.size) owner = &f;
      }
      return "first difference at byte " + std::to_string(i) + " (" + std::string(owner ? owner->name : "?") +
             "): want " + std::to_string(want[i]) + ", got " + std::to_string(got[i]);
    }
  }
  return {};
}

TEST(DevmodeLayout, DefaultRecordHasTheStoredBytes) {
  ENVIRONMENT pdm;
  std::memset(&pdm, 0xCD, sizeof pdm);  // every byte must be written
  ASSERT_EQ(SetDefaultDevMode(&pdm, u"Office", TRUE), TRUE);
  EXPECT_EQ(first_difference(expected_metric_default(), reinterpret_cast<const BYTE*>(&pdm)), "");
}

TEST(DevmodeLayout, FieldTableAgreesWithTheRecord) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::size_t size;
    nx::FieldKind kind;
  };
  // Offsets as the stored format gives them (private members: 220 + offset in the part).
  const Case cases[] = {
      {"dmDeviceName", 0, 64, nx::FieldKind::Text},
      {"dmFields", 72, 4, nx::FieldKind::Unsigned},
      {"dmPaperSize", 78, 2, nx::FieldKind::Signed},
      {"dmFormName", 102, 64, nx::FieldKind::Text},
      {"dmNup", 180, 4, nx::FieldKind::Unsigned},
      {"dmMediaType", 196, 4, nx::FieldKind::Unsigned},
      {"dwPrivDATA", 220, 4, nx::FieldKind::Unsigned},
      {"reserved1", 228, 12, nx::FieldKind::Bytes},
      {"wmString", 376, 520, nx::FieldKind::Text},
      {"ScaleRatio", 920, 2, nx::FieldKind::Signed},
      {"DelayTime", 952, 4, nx::FieldKind::Signed},
      {"TextAsBlack", 1040, 1, nx::FieldKind::Unsigned},
      {"ActName", 1043, 58, nx::FieldKind::Text},
      {"PJLTimeOut", 1159, 2, nx::FieldKind::Unsigned},
      {"SecID", 1167, 68, nx::FieldKind::Text},
      {"SecPassWord", 1235, 34, nx::FieldKind::Text},
      {"TwinColorDiff", 1279, 1, nx::FieldKind::Unsigned},
      {"reserved3", 1293, 8, nx::FieldKind::Bytes},
  };
  for (const Case& c : cases) {
    const nx::SettingsField* f = nx::find_settings_field(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->offset, c.offset) << c.name;
    EXPECT_EQ(f->size, c.size) << c.name;
    EXPECT_EQ(f->kind, c.kind) << c.name;
  }
  EXPECT_EQ(nx::kSettingsFields.size(), 95u);
}

TEST(DevmodeLayout, TextFieldsAtOddOffsetsReadAndWriteWholeCharacters) {
  ENVIRONMENT pdm{};
  // ActName starts at an odd byte of the record: the text goes in and out unchanged, cut to
  // 28 characters, and a cut never splits a surrogate pair.
  nx::write_text_field(&pdm.pdm, nx::kPdmActName, u"Zo\u00eb");
  EXPECT_EQ(nx::read_text_field(&pdm.pdm, nx::kPdmActName), u"Zo\u00eb");
  const std::u16string longName(40, u'n');
  nx::write_text_field(&pdm.pdm, nx::kPdmActName, longName);
  EXPECT_EQ(nx::read_text_field(&pdm.pdm, nx::kPdmActName), std::u16string(28, u'n'));
  std::u16string pair = std::u16string(27, u'a') + u"\U0001F600";  // 27 + 2 units
  nx::write_text_field(&pdm.pdm, nx::kPdmActName, pair);
  EXPECT_EQ(nx::read_text_field(&pdm.pdm, nx::kPdmActName), std::u16string(27, u'a'));
  EXPECT_TRUE(nx::read_text_field(&pdm.pdm, nx::kPdmActPWD).empty());  // the neighbour is untouched
}

}  // namespace
