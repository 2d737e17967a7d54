// The status and capability records: acceptance, entries, element values and texts, read back
// from golden bytes and from what the writer builds; and the status code list's tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nx/status-list.h"
#include "nx/status-record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// a is taken by value, so the helper appends to its own copy and returns it.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes le16(int v) {
  // Low byte first; a negative v gives its two's-complement bytes, so -1 becomes FF FF.
  return {std::uint8_t(v & 0xFF), std::uint8_t((v >> 8) & 0xFF)};
}
// Helpers shaped like the format: the record head, then one entry.
Bytes head(int tag, int n) {
  // The 6-byte head: two zero bytes, the record tag, then the entry count N.
  return Bytes{0, 0} + le16(tag) + le16(n);
}
Bytes entry(int tag, int type, int count, int value) {
  // Each entry is 8 bytes: tag, type, element count and value, where the value is either the
  // element itself or the offset of an array.
  return le16(tag) + le16(type) + le16(count) + le16(value);
}

// The 25-byte record the printer sends for a front-cover jam and three trays' paper.
Bytes jam_and_trays() {
  // The head plus two entries ends at byte 22, which is where the second entry's offset points;
  // the three tray bytes make 25.
  return head(10, 2) + entry(6, 1, 1, 1) + entry(11, 1, 3, 22) + Bytes{2, 9, 12};
}

TEST(StatusRecord, TheTwentyFiveByteRecordReadsAsItsEntries) {
  const Bytes r = jam_and_trays();
  ASSERT_EQ(r.size(), 25u);
  ASSERT_TRUE(nx::status_record_accepted(r, nx::kStatusRecordTag));
  // The same bytes are refused when the capability tag is expected.
  EXPECT_FALSE(nx::status_record_accepted(r, nx::kCapabilityRecordTag));
  ASSERT_EQ(nx::status_record_entries(r, nx::kStatusRecordTag), 2);
  const auto jam = nx::status_record_entry(r, 0);
  ASSERT_TRUE(jam);
  EXPECT_EQ(jam->tag, 6);
  // A single one-byte element is held in the value field itself.
  EXPECT_EQ(nx::status_element_value(r, jam->type, jam->count, jam->value_or_offset, 0), 1);
  const auto trays = nx::status_record_entry(r, 1);
  ASSERT_TRUE(trays);
  EXPECT_EQ(trays->tag, 11);
  const int expected[] = {2, 9, 12};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(nx::status_element_value(r, trays->type, trays->count, trays->value_or_offset, i), expected[i]);
}

TEST(StatusRecord, AcceptanceFollowsLengthCountAndTag) {
  struct Case {
    const char* what;
    Bytes record;
    bool accepted;
    int entries;
  };
  const Case cases[] = {
      {"N = 0", head(10, 0) + Bytes{0}, true, 0},
      {"six bytes", head(10, 0), false, 0},
      {"nothing", {}, false, 0},
      {"length below 8*N", head(10, 3) + entry(6, 1, 1, 1), false, 0},
      {"negative N", head(10, -1) + entry(6, 1, 1, 1), false, 0},
      {"N = -32768", head(10, -32768) + entry(6, 1, 1, 1), false, 0},
      {"wrong tag", head(20, 1) + entry(6, 1, 1, 1), false, 0},
      // 8*N bytes are there, but the second entry is cut by the record's end: it is not read.
      {"last entry cut", head(10, 2) + entry(6, 1, 1, 1) + Bytes{11, 0}, true, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nx::status_record_accepted(c.record, nx::kStatusRecordTag), c.accepted) << c.what;
    EXPECT_EQ(nx::status_record_entries(c.record, nx::kStatusRecordTag), c.entries) << c.what;
  }
}

// Offset 14 is the first byte after the 6-byte head and the one 8-byte entry.
TEST(StatusRecord, ElementValuesInlineInArraysAndOutside) {
  // Arrays at offset 14: bytes 1..8, read as bytes, shorts and longs.
  const Bytes r = head(10, 1) + entry(6, 1, 1, 1) + Bytes{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* what;
    int type, count, value, index;
    std::int32_t expected;
  };
  // Type 1 array elements are unsigned bytes, type 3 signed 16-bit and type 4 signed 32-bit, all
  // little-endian. For example, type 3 index 1 reads bytes 0x03 and 0x04 as 0x0403. Elements that
  // would run past the record, or bad offsets or indexes, give 0.
  const Case cases[] = {
      {"type 1 count 1 is inline", 1, 1, 5, 0, 5},
      {"type 1 count 2 is inline", 1, 2, -3, 1, -3},
      {"type 3 count 1 is inline", 3, 1, 300, 0, 300},
      {"type 1 array", 1, 4, 14, 3, 4},
      {"type 1 array is unsigned", 1, 8, 14, 4, 255},
      {"type 3 array", 3, 2, 14, 1, 0x0403},
      {"type 3 array is signed", 3, 4, 14, 2, -1},
      {"type 4 array", 4, 2, 14, 0, 0x04030201},
      {"type 4 array is signed", 4, 2, 14, 1, -1},
      {"type 2 array gives 0", 2, 4, 14, 0, 0},
      {"other type inline", 9, 1, 7, 0, 7},
      {"other type array gives 0", 9, 2, 14, 0, 0},
      {"past the end", 1, 20, 14, 8, 0},
      {"type 4 across the end", 4, 3, 14, 2, 0},
      {"negative offset", 1, 4, -2, 0, 0},
      {"offset beyond the record", 1, 4, 30000, 0, 0},
      {"index beyond the count", 1, 4, 14, 4, 0},
      {"negative index", 1, 4, 14, -1, 0},
      {"negative count is inline", 4, -5, 9, 0, 9},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nx::status_element_value(r, std::int16_t(c.type), std::int16_t(c.count), std::int16_t(c.value),
                                       c.index),
              c.expected)
        << c.what;
}

TEST(StatusRecord, TextsEndAtTheirZeroOrTheRecordsEnd) {
  const Bytes r = head(10, 1) + entry(21, 2, 6, 14) + Bytes{'P', 'l', 'a', 'n', 0, 'X', 'Y'};
  // The text at 14 stops at its zero. Offset 21 equals the record's size, so it gives an empty
  // text, as does a negative offset.
  EXPECT_EQ(nx::status_record_text(r, 14), "Plan");
  EXPECT_EQ(nx::status_record_text(r, 19), "XY") << "a text at the record's end ends there";
  EXPECT_EQ(nx::status_record_text(r, 21), "");
  EXPECT_EQ(nx::status_record_text(r, -1), "");
}

TEST(StatusRecord, TheWriterBuildsWhatTheReaderReads) {
  // The writer lays out the entries after the head and places arrays and texts after them, putting
  // their offsets into the entries.
  nx::StatusRecordWriter w(nx::kStatusRecordTag);
  w.inline_entry(9, 1, 2, 1);
  const std::int32_t papers[] = {9, 9, 2};
  w.array_entry(11, 1, papers);
  const std::int32_t longs[] = {70000, -2};
  w.array_entry(30, 4, longs);
  w.text_entry(21, "Plan.pdf");
  // An empty text gets no bytes, and its entry's offset stays 0.
  w.text_entry(21, "");
  const Bytes r = w.bytes();
  ASSERT_EQ(nx::status_record_entries(r, nx::kStatusRecordTag), 5);
  auto value = [&](int i, int index) {
    const auto e = nx::status_record_entry(r, i);
    return nx::status_element_value(r, e->type, e->count, e->value_or_offset, index);
  };
  EXPECT_EQ(value(0, 1), 1) << "two one-byte elements are read from the value field";
  EXPECT_EQ(value(1, 0), 9);
  EXPECT_EQ(value(1, 2), 2);
  EXPECT_EQ(value(2, 0), 70000);
  EXPECT_EQ(value(2, 1), -2);
  EXPECT_EQ(nx::status_record_text(r, nx::status_record_entry(r, 3)->value_or_offset), "Plan.pdf");
  EXPECT_EQ(nx::status_record_entry(r, 4)->value_or_offset, 0) << "an empty name is no name";
  // A record of the capability kind reads back the same way.
  nx::StatusRecordWriter cap(nx::kCapabilityRecordTag);
  cap.array_entry(0, 3, papers);
  EXPECT_EQ(nx::status_record_entries(cap.bytes(), nx::kCapabilityRecordTag), 1);
}

TEST(StatusRecord, TheQueriesAreTheirBytes) {
  // The status query is 17 fixed bytes, compared in full.
  const Bytes status(nx::kStatusQueryCommand.begin(), nx::kStatusQueryCommand.end());
  EXPECT_EQ(status, (Bytes{0x0B, 0x05, 0x31, 0x00, 0xBF, ' ', 'L', 'M', ' ', '0', '6', '/', '0', '8', '/',
                           '1', '0'}));
  // The capability query wraps "@PJL INFO CONFIG" between two universal exit sequences.
  EXPECT_EQ(nx::kCapabilityQueryCommand, "\x1b%-12345X@PJL\r\n@PJL INFO CONFIG\r\n\x1b%-12345X");
}

TEST(StatusList, TokensAreCodesAndStoreNames) {
  // A code is right-aligned in four characters and ends with '|'. A five-digit code such as 65535
  // gets no padding.
  EXPECT_EQ(nx::status_code_token(35), u"  35|");
  EXPECT_EQ(nx::status_code_token(262), u" 262|");
  EXPECT_EQ(nx::status_code_token(65535), u"65535|");
  // Tokens end at '|'. Those of digits and spaces alone become codes, and the rest are store
  // names, so " 35 Plan" is kept as a name.
  const auto t = nx::split_status_list(u" 277|StoreName| 35 Plan|  35|65535|");
  EXPECT_EQ(t.codes, (std::vector<unsigned>{277, 35, 65535}));
  ASSERT_EQ(t.store_names.size(), 1u);
  EXPECT_EQ(t.store_names[0], u" 35 Plan") << "a name's digits are never a code";
  EXPECT_TRUE(nx::split_status_list(u"").codes.empty());
  // " 12" has no closing '|', so it is not taken as a code.
  EXPECT_TRUE(nx::split_status_list(u" 12").codes.empty()) << "a cut token is no code";
}

}  // namespace
