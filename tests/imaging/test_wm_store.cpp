// The watermark store: the item and request records, reading and saving the lists, finding an item.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>

#include "nx/misc-profile-struct.h"
#include "nx/profile.h"
#include "nx/strings.h"
#include "nx/wm-store.h"
#include "nx_test_root.h"

namespace {

// Stores the low 16 bits of v little-endian, so put16(b, 0, 0x2710) puts 0x10 at b[0] and 0x27 at
// b[1]; anything above 16 bits is dropped.
void put16(std::vector<BYTE>& b, std::size_t off, unsigned v) {
  b[off] = static_cast<BYTE>(v);
  b[off + 1] = static_cast<BYTE>(v >> 8);
}
// Writes one UTF-16 code unit per two bytes starting at off and writes no terminator; the
// zero-filled buffer supplies it.
void put_text(std::vector<BYTE>& b, std::size_t off, std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) put16(b, off + 2 * i, s[i]);
}

// Each field is written at its byte offset into a zero-filled 1784-byte buffer and then copied
// into a WMITEM with memcpy, so the test fixes the record's binary layout and not just the field
// names.
TEST(WatermarkRecords, ItemFieldsSitAtTheirOffsets) {
  std::vector<BYTE> golden(1784, 0);
  put16(golden, 0, 1);
  put_text(golden, 4, u"Secret");
  put_text(golden, 132, u"CONFIDENTIAL");
  put16(golden, 654, 60);
  put_text(golden, 656, u"Arial");
  put16(golden, 720, 72);
  put16(golden, 722, 3);
  put16(golden, 724, 45);
  put16(golden, 726, 1);
  put_text(golden, 1252, u"/tmp/x.wm");
  // ulWMWidth spans four bytes (the next field starts at 1776); bytes 1774 and 1775 stay zero, so
  // only the low two bytes need setting.
  golden[1772] = 0x10;  // 0x2710 = 10000
  golden[1773] = 0x27;
  golden[1776] = 0x20;
  // -50 truncated to 16 bits is 0xFFCE, and reading it back as -50 shows xPlacement is a signed
  // two-byte field.
  put16(golden, 1780, static_cast<unsigned>(-50) & 0xFFFF);
  put16(golden, 1782, 50);
  WMITEM item;
  std::memcpy(&item, golden.data(), sizeof item);
  EXPECT_EQ(item.Used, 1);
  EXPECT_EQ(nx::u16view(item.szName), u"Secret");
  EXPECT_EQ(nx::u16view(item.szString), u"CONFIDENTIAL");
  EXPECT_EQ(item.wDensity, 60);
  EXPECT_EQ(nx::u16view(item.szFace), u"Arial");
  EXPECT_EQ(item.wResize, 72);
  EXPECT_EQ(item.wPosition, 3);
  EXPECT_EQ(item.wAngleDegree, 45);
  EXPECT_EQ(item.wPlacement, 1);
  EXPECT_EQ(nx::u16view(item.tcFileName), u"/tmp/x.wm");
  EXPECT_EQ(item.ulWMWidth, 10000u);
  EXPECT_EQ(item.ulWMLength, 0x20u);
  EXPECT_EQ(item.xPlacement, -50);
  EXPECT_EQ(item.yPlacement, 50);
}

// The request record is 2348 bytes and begins with an item record, so bytes 132 and 654 land in
// r.item and the request's own fields start at 1784; 2348 bytes make 783 groups of three, hence
// 3132 Base64 characters.
TEST(WatermarkRecords, RequestFieldsSitAtTheirOffsetsAndDecodeFromBase64) {
  std::vector<BYTE> golden(2348, 0);
  put_text(golden, 132, u"DRAFT");
  put16(golden, 654, 40);
  put16(golden, 1784, 4960);
  put16(golden, 1788, 7016);
  put16(golden, 1792, 2);
  put16(golden, 1796, 4);
  put16(golden, 1800, 7);
  put16(golden, 1804, 50);
  put_text(golden, 1816, u"/tmp/wm.bmp");
  put16(golden, 2336, 3);
  put16(golden, 2340, 257);
  // The string is sized one past the encoded length for the encoder to write into, then trimmed to
  // the 3132 characters it produced.
  std::string b64(MISC_B64Length(2348) + 1, '\0');
  ASSERT_EQ(MISC_B64Encode(golden.data(), 2348, b64.data()), 3132u);
  b64.resize(3132);
  NOXWM r{};
  std::string why;
  ASSERT_TRUE(nx::wm::decode_request(nx::to_utf16(b64), r, &why)) << why;
  EXPECT_EQ(nx::u16view(r.item.szString), u"DRAFT");
  EXPECT_EQ(r.item.wDensity, 40);
  EXPECT_EQ(r.nWidth, 4960);
  EXPECT_EQ(r.nHeight, 7016);
  EXPECT_EQ(r.nDstScale, 2);
  EXPECT_EQ(r.nPageDensity, 4);
  EXPECT_EQ(r.nMaxPageDensity, 7);
  EXPECT_EQ(r.nScale, 50);
  EXPECT_EQ(nx::u16view(r.wmFileName), u"/tmp/wm.bmp");
  EXPECT_EQ(r.HalftoneType, 3);
  EXPECT_EQ(r.DriverType, 257);
  // One character short or long: refused, the record untouched.
  NOXWM untouched{};
  // 3131 and 3133 characters are not the exact encoded size of one request, so both are refused
  // and the zeroed record keeps nWidth 0.
  EXPECT_FALSE(nx::wm::decode_request(nx::to_utf16(b64.substr(1)), untouched, &why));
  EXPECT_FALSE(nx::wm::decode_request(nx::to_utf16(b64 + "A"), untouched, &why));
  EXPECT_EQ(untouched.nWidth, 0);
}

TEST(WatermarkRecords, TextFieldsWithoutTerminatorAreCutToTheField) {
  // The field capacities follow from the offsets: szName runs 4..132 (64 units), szString 132..652
  // (260), szFace 656..720 (32), tcFileName 1252..1772 (260); decode_item must keep one unit for
  // the terminator in each.
  std::vector<BYTE> bytes(1784, 0x41);  // every character 'AA' = U+4141, no terminator anywhere
  std::string b64(MISC_B64Length(1784) + 1, '\0');
  MISC_B64Encode(bytes.data(), 1784, b64.data());
  b64.resize(MISC_B64Length(1784));
  WMITEM item{};
  ASSERT_TRUE(nx::wm::decode_item(nx::to_utf16(b64), item, nullptr));
  EXPECT_EQ(nx::u16len(item.szName), 63u);
  EXPECT_EQ(nx::u16len(item.szString), 259u);
  EXPECT_EQ(nx::u16len(item.szFace), 31u);
  EXPECT_EQ(nx::u16len(item.tcFileName), 259u);
}

// Each case starts from a fresh default text item, changes one field and checks MISC_ParseWMStr64;
// the pairs show density 10 is refused while 100 passes, wResize must lie within 1..288, and
// reserved652 must stay zero.
TEST(WatermarkItems, ValidityRules) {
  struct Case {
    const char* what;
    void (*change)(WMITEM&);
    bool valid;
  };
  const Case cases[] = {
      {"default", [](WMITEM&) {}, true},
      {"density 10", [](WMITEM& w) { w.wDensity = 10; }, false},
      {"density 100", [](WMITEM& w) { w.wDensity = 100; }, true},
      {"reserved set", [](WMITEM& w) { w.reserved652 = 1; }, false},
      {"size 0", [](WMITEM& w) { w.wResize = 0; }, false},
      {"size 289", [](WMITEM& w) { w.wResize = 289; }, false},
      {"style 4", [](WMITEM& w) { w.wPosition = 4; }, false},
      {"angle 361", [](WMITEM& w) { w.wAngleDegree = 361; }, false},
      {"placement 2", [](WMITEM& w) { w.wPlacement = 2; }, false},
  };
  for (const Case& c : cases) {
    WMITEM w = WM_DefaultItem(WM_KIND_TEXT, u"x");
    c.change(w);
    EXPECT_EQ(MISC_ParseWMStr64(w, WM_KIND_TEXT) != 0, c.valid) << c.what;
  }
  WMITEM image = WM_DefaultItem(WM_KIND_IMAGE, u"logo");
  // An image item counts as valid only once it names a file; the default image item has none.
  EXPECT_FALSE(MISC_ParseWMStr64(image, WM_KIND_IMAGE));  // no file
}

TEST(WatermarkItems, DefaultsOfBothKinds) {
  const WMITEM t = WM_DefaultItem(WM_KIND_TEXT);
  EXPECT_EQ(t.Used, 0);
  EXPECT_EQ(nx::u16view(t.szFace), u"Arial");
  EXPECT_EQ(t.wDensity, 60);
  EXPECT_EQ(t.wResize, 72);
  EXPECT_EQ(t.wAngleDegree, 45);
  EXPECT_EQ(t.wPlacement, 0);
  // A text default made without a name stays unused, while naming an image default marks it used.
  const WMITEM i = WM_DefaultItem(WM_KIND_IMAGE, u"logo");
  EXPECT_EQ(i.Used, 1);
  EXPECT_EQ(nx::u16view(i.szName), u"logo");
  EXPECT_EQ(i.wDensity, 1);
  EXPECT_EQ(i.wResize, 0);
  EXPECT_EQ(i.wPlacement, 100);
}

// Every test reads and writes wm.ini in its own test root; ini() rebuilds that path on each call.
class WatermarkStore : public nxtest::RootTest {
 protected:
  std::u16string ini() const { return nx::to_utf16((root() / "wm.ini").string()); }

  static WMITEM text_item(std::u16string_view name, std::u16string_view text) {
    WMITEM w = WM_DefaultItem(WM_KIND_TEXT, name);
    (void)nx::copy_to_field(w.szString, text);
    return w;
  }
  // Writes one stored item by hand, as another program might have.
  void store(int k, const WMITEM& w) const {
    // The name goes in as plain text and the whole record as one struct value under the key
    // Watermark, the layout the reader expects.
    const std::u16string section = u"Item" + nx::to_utf16(std::to_string(k));
    WritePrivateProfileString(section.c_str(), u"Name", w.szName, ini().c_str());
    MISC_WritePrivateProfileStruct(section.c_str(), u"Watermark", &w, sizeof w, ini().c_str());
  }
  // The section decides the list: Watermarks for text items and OverlayFiles for image items in
  // the tests below.
  void set_count(const char16_t* section, int n) const {
    WritePrivateProfileString(section, u"NumberOfItems", nx::to_utf16(std::to_string(n)).c_str(),
                              ini().c_str());
  }
  // Fills the first n slots with defaults, reads the stored list over them and returns the names
  // of used slots from 1 on; slot 0 is the reader's own entry and is never listed.
  std::vector<std::u16string> names(int kind, int* count = nullptr) const {
    std::array<WMITEM, WM_TEXT_ENTRIES> list{};
    const std::size_t n = kind == WM_KIND_TEXT ? WM_TEXT_ENTRIES : WM_IMAGE_ENTRIES;
    std::fill_n(list.begin(), n, WM_DefaultItem(kind));
    int c = 0;
    WM_ReadWaterMark_New(kind, std::span<WMITEM>(list.data(), n), &c, u"p", 600, 0x08000000, u"",
                         ini().c_str());
    if (count) *count = c;
    std::vector<std::u16string> out;
    for (std::size_t i = 1; i < n; ++i)
      if (list[i].Used) out.emplace_back(nx::u16view(list[i].szName));
    return out;
  }
};

TEST_F(WatermarkStore, SavedListsReadBackInOrder) {
  std::array<WMITEM, WM_TEXT_ENTRIES> list{};
  list[1] = text_item(u"One", u"FIRST");
  list[2] = text_item(u"Two", u"SECOND");
  list[4] = text_item(u"Four", u"FOURTH");  // slot 3 empty
  ASSERT_TRUE(WM_SaveWM(ini().c_str(), WM_KIND_TEXT, list));
  int count = 0;
  EXPECT_EQ(names(WM_KIND_TEXT, &count), (std::vector<std::u16string>{u"One", u"Two", u"Four"}));
  // The read count is 4: entry 0 plus the three used items, since the empty slot 3 is not counted.
  EXPECT_EQ(count, 4);
  // Every slot is written, the empty ones too, so the count covers the whole list.
  EXPECT_EQ(GetPrivateProfileInt(u"Watermarks", u"NumberOfItems", 0, ini().c_str()), 20u);
  WCHAR name[8] = {u'?'};
  // The empty slot's Name key exists with an empty value, so 0 characters come back instead of the
  // default "missing".
  EXPECT_EQ(GetPrivateProfileString(u"Item3", u"Name", u"missing", name, 8, ini().c_str()), 0u);
  WMITEM stored{};
  // Used is preset to 7 so that reading 0 back proves the stored struct really overwrote it.
  stored.Used = 7;
  ASSERT_TRUE(MISC_GetPrivateProfileStruct(u"Item3", u"Watermark", &stored, sizeof stored, ini().c_str()));
  EXPECT_EQ(stored.Used, 0);
  EXPECT_EQ(stored.wDensity, 0);
  // The file is UTF-16 with its byte-order mark, so names keep every character.
  std::ifstream f(root() / "wm.ini", std::ios::binary);
  char bom[2] = {};
  f.read(bom, 2);
  // FF followed by FE is the little-endian UTF-16 byte-order mark.
  EXPECT_EQ(static_cast<unsigned char>(bom[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bom[1]), 0xFE);
}

TEST_F(WatermarkStore, CountBoundsAndBadItems) {
  store(1, text_item(u"A", u"a"));
  store(2, text_item(u"B", u"b"));
  set_count(u"Watermarks", 1);
  // A count of 1 covers only entry 0, so the stored items 1 and 2 are never read.
  EXPECT_TRUE(names(WM_KIND_TEXT).empty());  // entry 0 only
  for (int k = 1; k <= 24; ++k)
    store(k, text_item(nx::to_utf16("N" + std::to_string(k)), nx::to_utf16("t" + std::to_string(k))));
  set_count(u"Watermarks", 25);
  const auto read = names(WM_KIND_TEXT);
  // With a count of 25 the reader still stops after slot 19, so N20 to N24 are ignored even though
  // they are stored.
  ASSERT_EQ(read.size(), 19u);
  EXPECT_EQ(read.back(), u"N19");

  // An item whose density is out of range is skipped, the next one still read.
  WMITEM light = text_item(u"N2", u"t2");
  light.wDensity = 10;
  store(2, light);
  set_count(u"Watermarks", 4);
  // A count of 4 covers slots 1..3; the stale N3 written by the loop above is still there and is
  // read.
  EXPECT_EQ(names(WM_KIND_TEXT), (std::vector<std::u16string>{u"N1", u"N3"}));
}

TEST_F(WatermarkStore, TheSameNameAndTextInAnotherCaseIsDropped) {
  store(1, text_item(u"Draft", u"DRAFT"));
  store(2, text_item(u"DRAFT", u"draft"));
  store(3, text_item(u"Draft", u"Other text"));
  set_count(u"Watermarks", 4);
  // Item 2 matches item 1 in both name and text once case is ignored, so it is dropped; item 3
  // keeps the name but has other text, so it stays.
  EXPECT_EQ(names(WM_KIND_TEXT), (std::vector<std::u16string>{u"Draft", u"Draft"}));
}

TEST_F(WatermarkStore, AnImageWhoseFileIsMissingIsStillListed) {
  // Image items live under OverlayItem sections with the record under FullPathName and their path
  // in szString; reading does not check that the file exists.
  WMITEM logo = WM_DefaultItem(WM_KIND_IMAGE, u"Logo");
  (void)nx::copy_to_field(logo.szString, u"/nonexistent/logo.png");
  WritePrivateProfileString(u"OverlayItem1", u"Name", logo.szName, ini().c_str());
  MISC_WritePrivateProfileStruct(u"OverlayItem1", u"FullPathName", &logo, sizeof logo, ini().c_str());
  set_count(u"OverlayFiles", 2);
  EXPECT_EQ(names(WM_KIND_IMAGE), std::vector<std::u16string>{u"Logo"});
}

TEST_F(WatermarkStore, FindingByNameAndText) {
  std::array<WMITEM, WM_TEXT_ENTRIES> list{};
  list[1] = text_item(u"Secret", u"CONFIDENTIAL");
  ASSERT_TRUE(WM_SaveWM(ini().c_str(), WM_KIND_TEXT, list));
  WMITEM found{};
  // The lookup needs both name and text to match; on success found holds the stored item.
  EXPECT_TRUE(
      WM_ReadWMFromName(u"Secret", u"CONFIDENTIAL", WM_KIND_TEXT, &found, u"p", 600, 0, u"", ini().c_str()));
  EXPECT_EQ(nx::u16view(found.szString), u"CONFIDENTIAL");
  // The name matches, the text does not (and case counts here): the default item.
  EXPECT_FALSE(
      WM_ReadWMFromName(u"Secret", u"Confidential", WM_KIND_TEXT, &found, u"p", 600, 0, u"", ini().c_str()));
  // A failed lookup leaves found as the unused default item with empty text.
  EXPECT_EQ(found.Used, 0);
  EXPECT_EQ(found.szString[0], 0);

  std::array<WMITEM, WM_TEXT_ENTRIES> ui{};
  int count = 0;
  // WM_ReadWM returns the index of the matching item in the list it reads, 1 here, and names entry
  // 0 with the given placeholder.
  EXPECT_EQ(WM_ReadWM(u"Secret", u"CONFIDENTIAL", ui, WM_KIND_TEXT, &count, u"(none)", u"p", 600, 0, u"",
                      ini().c_str()),
            1);
  EXPECT_EQ(nx::u16view(ui[0].szName), u"(none)");
  // Empty name and text select entry 0.
  EXPECT_EQ(WM_ReadWM(u"", u"", ui, WM_KIND_TEXT, &count, u"(none)", u"p", 600, 0, u"", ini().c_str()), 0);
}

TEST_F(WatermarkStore, BuiltInTextsAreAddedOnce) {
  std::array<WMITEM, WM_TEXT_ENTRIES> list{};
  list[2] = text_item(u"DRAFT", u"draft");  // the same as a built-in one, ignoring case
  // Built-in texts are added into free slots unless an item with the same text, ignoring case, is
  // already present; DRAFT is skipped, so 4 are added and 5 slots end up used.
  EXPECT_EQ(CreateDefaultWMItem(list, WM_BuiltinTexts(), u"p", 0x08004000, u""), 4);
  int used = 0;
  for (const WMITEM& w : list) used += w.Used;
  EXPECT_EQ(used, 5);
  // Slot 1 was the first free slot, so it receives the first built-in added, with the built-in
  // size 90 rather than the default 72.
  EXPECT_EQ(nx::u16view(list[1].szName), u"CONFIDENTIAL");
  EXPECT_EQ(list[1].wResize, 90);
  EXPECT_EQ(list[1].wAngleDegree, 45);
  // A second call finds every built-in present and adds none.
  EXPECT_EQ(CreateDefaultWMItem(list, WM_BuiltinTexts(), u"p", 0x08004000, u""), 0);
}

TEST(WatermarkItems, SameTextIgnoresCase) {
  WMITEM a = WM_DefaultItem(WM_KIND_TEXT, u"Name"), b = WM_DefaultItem(WM_KIND_TEXT, u"NAME");
  (void)nx::copy_to_field(a.szString, u"Text");
  (void)nx::copy_to_field(b.szString, u"tEXT");
  // The names and texts differ only in case, and the result is 1; changing the text itself gives
  // 0.
  EXPECT_EQ(WM_IsTheSameTextWM(a, b), 1);
  (void)nx::copy_to_field(b.szString, u"Text2");
  EXPECT_EQ(WM_IsTheSameTextWM(a, b), 0);
}

}  // namespace
