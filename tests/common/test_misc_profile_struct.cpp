/*
 * Tests the base64 codec and the routines that store a binary record in a UTF-16 ini file as
 * base64 text and read it back. First the codec is checked against known vectors. Then records of
 * several sizes are written with MISC_WritePrivateProfileStruct, their text length is checked with
 * GetPrivateProfileString, and MISC_GetPrivateProfileStruct must return the exact bytes. Reads of
 * absent, wrongly sized or short values must fail without touching the caller's buffer. A forced
 * allocation failure must fail the write and leave no file behind.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "nx/alloc.h"
#include "nx/misc-profile-struct.h"
#include "nx/profile.h"
#include "nx/strings.h"
#include "nx_test_root.h"

namespace {

using nxtest::RootTest;

// Builds a fixed byte pattern. The term i * 7 alone repeats every 256 bytes, because 7 * 256 is a
// multiple of 256. Adding i / 256 shifts each later block by one, so byte 0 is 0 and byte 256 is
// 1, and a misplaced block in a long record is caught.
std::vector<BYTE> pattern(std::size_t size) {
  std::vector<BYTE> v(size);
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<BYTE>(i * 7 + i / 256);
  return v;
}

TEST(Base64, KnownVectorsAndLengths) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xFF\xFE\x00", 3), "//4A"}};
  for (const Case& c : cases) {
    // The buffer has one spare slot, and every slot is prefilled with '#', so the check below sees
    // the terminator written at text[n] rather than leftover filler.
    std::vector<char> text(MISC_B64Length(static_cast<DWORD>(c.in.size())) + 1, '#');
    DWORD n = MISC_B64Encode(reinterpret_cast<const BYTE*>(c.in.data()), static_cast<DWORD>(c.in.size()),
                             text.data());
    EXPECT_EQ(std::string(text.data(), n), c.out);
    EXPECT_EQ(text[n], 0);
    std::vector<BYTE> back(c.in.size());
    // The buffer is exactly as long as the source bytes, so the empty case passes a zero-length
    // buffer.
    MISC_B64Decode(c.out.c_str(), back.data(), static_cast<DWORD>(back.size()));
    EXPECT_EQ(std::string(back.begin(), back.end()), c.in);
  }
  // Both lengths follow from four characters per started group of three bytes: 1784 bytes is 595
  // groups, giving 2380, and 2348 bytes is 783 groups, giving 3132. The round-trip test below uses
  // the same record sizes.
  static_assert(MISC_B64Length(1784) == 2380 && MISC_B64Length(2348) == 3132);
}

TEST(Base64, CharactersOutsideTheAlphabetCountAsZero) {
  BYTE out[3] = {1, 2, 3};
  MISC_B64Decode("A*A=", out, 3);  // '*' and '=' are 0, like 'A'
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  BYTE rec[3] = {};
  // Only the first byte is checked. "Zm" alone fixes it as 'f', whatever value the third character
  // counts as.
  ASSERT_TRUE(nx::decode_profile_struct(u"Zm\u00e99", rec, nullptr));  // a non-ASCII character too
  EXPECT_EQ(rec[0], 'f');
}

TEST_F(RootTest, RecordsRoundTripThroughTheIniFileAsBase64) {
  std::u16string file = nx::to_utf16((root() / "wm.ini").string());
  // Starts the file with the UTF-16 little-endian byte order mark, so the writes below go to a
  // UTF-16 file; the final check confirms the mark survives.
  std::ofstream(root() / "wm.ini", std::ios::binary) << "\xFF\xFE";
  struct Case {
    std::size_t size;
    std::size_t chars;
  };
  // Each case pairs a record size with its expected text length. Sizes 1 and 3 both give 4
  // characters, because a partial group is padded to four.
  for (Case c : {Case{1784, 2380}, Case{2348, 3132}, Case{1, 4}, Case{3, 4}}) {
    // The readback buffer is filled with 0xAA, so any byte the read fails to write shows up in the
    // comparison.
    std::vector<BYTE> record = pattern(c.size), back(c.size, 0xAA);
    ASSERT_TRUE(MISC_WritePrivateProfileStruct(u"Item1", u"Watermark", record.data(),
                                               static_cast<DWORD>(c.size), file.c_str()));
    // Ten spare slots keep the returned count from being capped by the buffer size.
    std::vector<WCHAR> text(c.chars + 10);
    EXPECT_EQ(GetPrivateProfileString(u"Item1", u"Watermark", u"", text.data(),
                                      static_cast<DWORD>(text.size()), file.c_str()),
              c.chars);
    ASSERT_TRUE(MISC_GetPrivateProfileStruct(u"Item1", u"Watermark", back.data(), static_cast<DWORD>(c.size),
                                             file.c_str()));
    EXPECT_EQ(back, record) << c.size;
  }
  std::ifstream f(root() / "wm.ini", std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(f), {});
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");  // the file stays UTF-16
}

TEST_F(RootTest, MissingOrWrongSizedValuesLeaveTheRecordUntouched) {
  std::u16string file = nx::to_utf16((root() / "wm.ini").string());
  std::vector<BYTE> small = pattern(1784);
  ASSERT_TRUE(MISC_WritePrivateProfileStruct(u"Item1", u"Watermark", small.data(), 1784, file.c_str()));
  // "Zm9v" decodes to only 3 bytes, far shorter than the 1784-byte record asked for below.
  ASSERT_TRUE(WritePrivateProfileString(u"Item2", u"Watermark", u"Zm9v", file.c_str()));
  struct Case {
    const char16_t* section;
    const char16_t* key;
    DWORD size;
  };
  const Case cases[] = {
      {u"Item1", u"Missing", 1784},    // absent
      {u"Item1", u"Watermark", 2348},  // a record of another size
      {u"Item1", u"Watermark", 1000},  // longer than this record's text
      {u"Item2", u"Watermark", 1784},  // cut short
  };
  for (const Case& c : cases) {
    // The 0x5A filler lets the next check prove that a failed read wrote no byte at all.
    std::vector<BYTE> record(c.size, 0x5A);
    EXPECT_FALSE(MISC_GetPrivateProfileStruct(c.section, c.key, record.data(), c.size, file.c_str()));
    EXPECT_EQ(record, std::vector<BYTE>(c.size, 0x5A));
  }
  std::string why;
  BYTE rec[6];
  // A 6-byte record needs two groups, that is 8 characters, but "Zm9v" has 4, so the decode fails
  // and the message names both counts.
  EXPECT_FALSE(nx::decode_profile_struct(u"Zm9v", rec, &why));
  EXPECT_NE(why.find("4 characters, 8 expected"), std::string::npos) << why;
}

TEST_F(RootTest, MemoryShortageFailsTheWriteCleanly) {
  std::u16string file = nx::to_utf16((root() / "wm.ini").string());
  std::vector<BYTE> record = pattern(30);
  // While this scope is alive, allocations are made to fail, so the write must return false and
  // must not create the file.
  nx::AllocFailureScope fail(0);
  EXPECT_FALSE(MISC_WritePrivateProfileStruct(u"S", u"K", record.data(), 30, file.c_str()));
  EXPECT_FALSE(std::filesystem::exists(root() / "wm.ini"));
}

}  // namespace
