// The capability answers: the 64-byte SNMP block decoded item by item (and built back by the
// printer's side), the USB capability record taken by position, and the "%4d|" text with its
// length limit.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "nx/capability-reply.h"
#include "nx/status-record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<std::int32_t>;

// Tests how capability answers are decoded into lists of integers per item and how
// nx::format_capability_text writes such a list as fields of "%4d|" cut at a length limit. The
// SNMP block must be exactly 64 bytes. decode_snmp_capability_item reads one item from fixed
// bytes: tray 12, accessory 13, papers 0 to 6, media 7 to 10, features 14 and 15, pages per minute
// 20. encode_snmp_capability_block builds such a block from a list indexed by item. The USB reply
// is a 6-byte header of two zero bytes, tag and entry count, followed by 8-byte entries.
// decode_usb_capability_reply takes these entries by position, and StatusRecordWriter produces the
// same layout. The constants are item numbers used both as block items and as indices into the
// item lists.
constexpr int kTray = 1, kAccessory = 2, kPaper = 7, kMedia = 8, kFeature = 9, kPpm = 10;

// A block with the given bytes set, all others 0.
Bytes block(std::initializer_list<std::pair<int, std::uint8_t>> set) {
  // Exactly 64 bytes, the only size the decoder accepts.
  Bytes b(64, 0);
  for (const auto& [at, v] : set) b[static_cast<std::size_t>(at)] = v;
  return b;
}

std::string text(int item, const Bytes& b) {
  // Decodes and formats in one step, so expected strings show both the values and their order.
  return nx::format_capability_text(nx::decode_snmp_capability_item(b, item));
}

struct BlockCase {
  const char* what;
  Bytes block;
  int item;
  const char* stored;
};

TEST(SnmpCapabilityBlock, EachItemDecodesAsThePrinterMeantIt) {
  // Traced: tray 0x1F has five low bits set and gives 5, 0x05 gives 2, and even 0x00 gives 1.
  // Media code is (byte - 7) * 8 + bit, so byte 7 bit 7 is 7, byte 8 bit 1 is 9, and byte 10 bits
  // 0 to 3 are 24 to 27; byte 10 bit 7 (bit 31) is dropped. Papers follow a table instead, in
  // which 142 has two places. Byte 20 is read unsigned, so 0xC8 is 200.
  const BlockCase cases[] = {
      {"tray byte 0x00: at least one tray", block({{12, 0x00}}), kTray, "   1|"},
      {"tray byte 0x1F: five trays", block({{12, 0x1F}}), kTray, "   5|"},
      {"tray byte 0xE0: bits 5-7 carry nothing", block({{12, 0xE0}}), kTray, "   1|"},
      {"tray byte 0x05: two trays", block({{12, 0x05}}), kTray, "   2|"},
      {"accessory byte 0: no value at all", block({{13, 0x00}}), kAccessory, ""},
      {"accessory byte 0xFE: only bit 0 counts", block({{13, 0xFE}}), kAccessory, ""},
      {"accessory bit 0: the duplex unit", block({{13, 0x01}}), kAccessory, "   1|"},
      {"media 01 00 00 80: bit 31 is ignored", block({{7, 0x01}, {10, 0x80}}), kMedia, "   0|"},
      {"media byte 10 low nibble: codes 24-27", block({{10, 0xFF}}), kMedia, "  24|  25|  26|  27|"},
      {"media bits of two bytes, byte by byte", block({{8, 0x02}, {7, 0x80}}), kMedia, "   7|   9|"},
      {"paper byte 0 bits 0-1", block({{0, 0x03}}), kPaper, "   1|   2|"},
      {"paper 142 stands at two places", block({{2, 0x08}, {4, 0x80}}), kPaper, " 142| 142|"},
      {"paper byte 6 bits 6-7 carry nothing", block({{6, 0xC0}}), kPaper, ""},
      {"paper byte 2 bit 1 is code 0", block({{2, 0x02}}), kPaper, "   0|"},
      {"paper in byte order, bit 0 upwards", block({{1, 0x21}, {5, 0x40}}), kPaper, "   9|  12|  11|"},
      {"feature byte 15 bit 7 carries nothing", block({{15, 0x80}}), kFeature, ""},
      {"feature codes 2 and 13", block({{14, 0x02}, {15, 0x04}}), kFeature, "   2|  13|"},
      {"feature byte 14 bit 5 is code 7", block({{14, 0x20}}), kFeature, "   7|"},
      {"ppm byte unsigned", block({{20, 0xC8}}), kPpm, " 200|"},
      {"ppm 0 is a value", block({}), kPpm, "   0|"},
  };
  for (const BlockCase& c : cases) EXPECT_EQ(text(c.item, c.block), c.stored) << c.what;
}

TEST(SnmpCapabilityBlock, ABlockOfAnotherSizeOrAnItemItDoesNotCarryGivesNothing) {
  // Any size other than 64 gives an empty list even with every bit set, and so do items 0 and 11.
  EXPECT_TRUE(nx::decode_snmp_capability_item(Bytes(63, 0xFF), kPpm).empty());
  EXPECT_TRUE(nx::decode_snmp_capability_item(Bytes(65, 0xFF), kTray).empty());
  EXPECT_TRUE(nx::decode_snmp_capability_item(Bytes(64, 0xFF), 0).empty()) << "MARGIN is not in the block";
  EXPECT_TRUE(nx::decode_snmp_capability_item(Bytes(64, 0xFF), 11).empty());
}

TEST(SnmpCapabilityBlock, ThePrintersBlockDecodesToTheItemsItWasBuiltFrom) {
  // Eleven slots so items 1 to 10 index directly; the unset slots stay empty.
  std::vector<Values> items(11);
  items[kTray] = {3};
  items[kAccessory] = {1};
  items[kPaper] = {1, 2, 3, 4, 11, 12, 13, 15, 16, 17, 20, 142};
  items[kMedia] = {0, 1, 2, 3, 5, 8, 10, 17, 19, 20};
  items[kFeature] = {2, 13};
  items[kPpm] = {30};
  const auto b = nx::encode_snmp_capability_block(items);
  const Bytes bytes(b.begin(), b.end());
  // Papers are left out because they come back in block order, not in the order given.
  for (const int item : {kTray, kAccessory, kMedia, kFeature, kPpm})
    EXPECT_EQ(nx::decode_snmp_capability_item(bytes, item), items[static_cast<std::size_t>(item)]) << item;
  // Papers come back in the block's bit order, 142 from both of its places.
  EXPECT_EQ(nx::format_capability_text(nx::decode_snmp_capability_item(bytes, kPaper)),
            "   1|   2|   3|   4|  15|  16|  17|  12|  20| 142| 142|  11|  13|");
  // Three trays are stored as three low bits, 0x07, matching the decoding of 0x1F as 5.
  EXPECT_EQ(bytes[12], 0x07);
}

// ---- USB capability record ----

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Low byte first; -1 gives 0xFF 0xFF, i.e. a count of 65535.
Bytes le16(int v) {
  return {std::uint8_t(v & 0xFF), std::uint8_t((v >> 8) & 0xFF)};
}
// Header: two zero bytes, the record tag, then the number of entries.
Bytes head(int tag, int n) {
  return Bytes{0, 0} + le16(tag) + le16(n);
}
// One 8-byte entry: tag, element type, count and a value that is either inline or an offset.
Bytes entry(int tag, int type, int count, int value) {
  return le16(tag) + le16(type) + le16(count) + le16(value);
}

// Replies too short for a header give Nothing, while a full header with tag 19, or with a count
// that needs more than the bytes present (3 entries need 24 bytes, 65535 far more), gives
// Rejected.
TEST(UsbCapabilityReply, ShortWrongAndCutRepliesStoreNothing) {
  EXPECT_EQ(nx::decode_usb_capability_reply(Bytes(6, 0xFF)).kind, nx::UsbCapabilityReply::Nothing);
  EXPECT_EQ(nx::decode_usb_capability_reply({}).kind, nx::UsbCapabilityReply::Nothing);
  EXPECT_EQ(nx::decode_usb_capability_reply(head(19, 1) + entry(0, 1, 1, 5)).kind,
            nx::UsbCapabilityReply::Rejected)
      << "tag 19";
  EXPECT_EQ(nx::decode_usb_capability_reply(head(20, 3) + entry(0, 1, 1, 5)).kind,
            nx::UsbCapabilityReply::Rejected)
      << "shorter than 8 x N";
  EXPECT_EQ(nx::decode_usb_capability_reply(head(20, -1) + entry(0, 1, 1, 5)).kind,
            nx::UsbCapabilityReply::Rejected);
}

TEST(UsbCapabilityReply, EntriesAreTakenByPositionWithTheirValuesDecoded) {
  // Entry tags are ignored; position i is item i.
  const Bytes r = head(20, 4) + entry(99, 1, 2, 7) + entry(5, 2, 3, 0) + entry(0, 3, 2, 38) +
                  entry(0, 4, 1, 42) + le16(600) + le16(1200) + Bytes{30, 0, 0, 0};
  // Traced: the header plus four entries take 6 + 32 = 38 bytes, so entry 2 (type 3, count 2)
  // points at 600 and 1200 at offset 38, and entry 3 (type 4, count 1) at offset 42, where the
  // bytes 30 0 0 0 stand. Type 1 with count 2 repeats its inline value, and type 2 gives count
  // zeros.
  const auto d = nx::decode_usb_capability_reply(r);
  ASSERT_EQ(d.kind, nx::UsbCapabilityReply::Items);
  ASSERT_EQ(d.items.size(), 4u);
  EXPECT_EQ(nx::format_capability_text(d.items[0]), "   7|   7|") << "type 1, count 2: inline";
  EXPECT_EQ(nx::format_capability_text(d.items[1]), "   0|   0|   0|") << "a text is not decoded";
  EXPECT_EQ(nx::format_capability_text(d.items[2]), " 600|1200|");
  EXPECT_EQ(nx::format_capability_text(d.items[3]), "  30|");
}

TEST(UsbCapabilityReply, OnlyElevenItemsAreTakenAndValuesOutsideTheReplyAreZero) {
  Bytes r = head(20, 13);
  for (int i = 0; i < 13; ++i) r = r + entry(0, 1, 1, i);
  const auto d = nx::decode_usb_capability_reply(r);
  // Of 13 entries only the first 11 are kept; the last kept one holds 10.
  ASSERT_EQ(d.items.size(), 11u);
  EXPECT_EQ(d.items[10], Values{10});
  const Bytes outside = head(20, 1) + entry(0, 4, 3, 200);
  // An offset of 200 lies past the reply's end, so each of the three values reads as 0 rather than
  // failing.
  EXPECT_EQ(nx::decode_usb_capability_reply(outside).items.at(0), (Values{0, 0, 0}));
}

TEST(UsbCapabilityReply, TheWritersRecordReadsBack) {
  // Writer and decoder share the layout; entries come back in the order written, whatever their
  // element type.
  nx::StatusRecordWriter w(nx::kCapabilityRecordTag);
  const Values margin{50, 50, 50, 50}, paper{1, 2, 142};
  w.array_entry(0, nx::kElementShort, margin);
  w.inline_entry(0, nx::kElementByte, 1, 3);
  w.array_entry(0, nx::kElementLong, paper);
  const auto d = nx::decode_usb_capability_reply(w.bytes());
  ASSERT_EQ(d.items.size(), 3u);
  EXPECT_EQ(d.items[0], margin);
  EXPECT_EQ(d.items[1], Values{3});
  EXPECT_EQ(d.items[2], paper);
}

TEST(CapabilityText, AFieldThatWouldPassTheLimitIsLeftOutWithAllAfterIt) {
  // Values wider than four digits are not cut, so 123456 takes 7 characters with its bar.
  EXPECT_EQ(nx::format_capability_text(Values{1, 5, 142}), "   1|   5| 142|");
  EXPECT_EQ(nx::format_capability_text(Values{-12, 123456}), " -12|123456|");
  const Values many(60, 7);  // 60 fields of 5 characters: only 51 fit in 259
  // 60 fields of 5 characters would be 300; 51 fit in 255, and a 52nd would make 260, past 259.
  EXPECT_EQ(nx::format_capability_text(many).size(), 255u);
  Values wide(51, 7);
  wide.push_back(123456);  // 7 more characters would pass 259
  wide.push_back(1);
  // 255 + 7 would reach 262, so 123456 is left out, and the 1 after it goes with it.
  EXPECT_EQ(nx::format_capability_text(wide), nx::format_capability_text(Values(51, 7)));
}

TEST(CapabilityRequest, IsNoxFollowedByTheCapabilityQuery) {
  // 45 characters: the three-letter prefix, then the whole query command.
  EXPECT_EQ(nx::kUsbCapabilityRequest.size(), 45u);
  EXPECT_EQ(nx::kUsbCapabilityRequest.substr(0, 3), "Nox");
  EXPECT_EQ(nx::kUsbCapabilityRequest.substr(3), nx::kCapabilityQueryCommand);
}

}  // namespace
