// The standard TCP/IP port's configuration record: its size and field offsets, the checks on a
// record from outside, fixed text fields that are full, and the "GetConfigInfo" request.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nx/port-config.h"

namespace {

// Copies the record's raw memory, so alignment bytes are seen exactly as the record holds them.
std::vector<std::uint8_t> bytes_of(const PORT_DATA_1& r) {
  std::vector<std::uint8_t> b(sizeof r);
  std::memcpy(b.data(), &r, sizeof r);
  return b;
}

// Writes v least significant byte first, the same order the u32 lambda reads.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(PortConfig, ARawPortRecordHasItsFieldsWhereTheMonitorReadsThem) {
  PORT_DATA_1 r;
  ASSERT_TRUE(nx::make_port_data(u"IP_10.0.0.7", u"10.0.0.7", PROTOCOL_RAWTCP_TYPE, 9101, r));
  const auto b = bytes_of(r);
  // The offsets checked below are 0 for the port name, 128 for version, 132 for protocol, 136 for
  // size, 144 for host address, 378 for IP address and 952 for port number.
  ASSERT_EQ(b.size(), 964u);
  auto u32 = [&](std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
  };
  EXPECT_EQ(u32(128), 1u) << "version";
  EXPECT_EQ(u32(132), 1u) << "raw protocol";
  EXPECT_EQ(u32(136), 964u) << "size";
  EXPECT_EQ(u32(952), 9101u) << "port number";
  EXPECT_EQ(b[0], 'I');
  EXPECT_EQ(b[144], '1') << "host address";
  EXPECT_EQ(b[378], '1') << "IP address";
  // Bytes 950 and 951 lie between the last text field and the port number and must be zero.
  EXPECT_EQ(b[950] | b[951], 0) << "alignment bytes";
  const auto back = nx::read_port_data(b);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(nx::field_text(back->sztHostAddress), u"10.0.0.7");
}

TEST(PortConfig, AHostNameLeavesTheAddressFieldEmptyAndTooLongTextsAreRefused) {
  PORT_DATA_1 r;
  ASSERT_TRUE(nx::make_port_data(u"IP_printer", u"printer-hall", PROTOCOL_LPR_TYPE, 515, r));
  // A name that is not a dotted address goes only into the host address field.
  EXPECT_EQ(nx::field_text(r.sztIPAddress), u"");
  // A 48-unit host text is the longest accepted; 49 is refused, and so is a 64-unit port name.
  EXPECT_FALSE(nx::make_port_data(u"IP_x", std::u16string(49, u'a'), PROTOCOL_RAWTCP_TYPE, 9100, r));
  EXPECT_TRUE(nx::make_port_data(u"IP_x", std::u16string(48, u'a'), PROTOCOL_RAWTCP_TYPE, 9100, r));
  EXPECT_FALSE(nx::make_port_data(std::u16string(64, u'p'), u"h", PROTOCOL_RAWTCP_TYPE, 9100, r));
}

TEST(PortConfig, AFieldFilledToItsEndIsReadToItsEndOnly) {
  PORT_DATA_1 r;
  ASSERT_TRUE(nx::make_port_data(u"IP_1.2.3.4", u"1.2.3.4", PROTOCOL_RAWTCP_TYPE, 9100, r));
  for (auto& c : r.sztIPAddress) c = u'9';  // no terminator: the next field must not be read
  // Sixteen units come back, all of the field, with nothing taken from the bytes after it.
  EXPECT_EQ(nx::field_text(r.sztIPAddress).size(), 16u);
}

struct Damage {
  const char* what;
  std::size_t at;
  std::uint32_t value;
};

// read_port_data wants exactly 964 bytes, version 1, a known protocol, a size field of 964 and a
// port number from 1 to 65535. Each damaged copy below breaks one of these rules.
TEST(PortConfig, ARecordFromOutsideIsTakenOnlyWhole) {
  PORT_DATA_1 r;
  ASSERT_TRUE(nx::make_port_data(u"IP_1.2.3.4", u"1.2.3.4", PROTOCOL_RAWTCP_TYPE, 9100, r));
  const auto good = bytes_of(r);
  EXPECT_FALSE(nx::read_port_data(std::span(good).first(963)).has_value()) << "one byte short";
  auto longer = good;
  longer.push_back(0);
  EXPECT_FALSE(nx::read_port_data(longer).has_value()) << "one byte more";
  const Damage cases[] = {
      {"version 2", 128, 2}, {"protocol 3", 132, 3},     {"size 962", 136, 962},
      {"port 0", 952, 0},    {"port 65536", 952, 65536},
  };
  for (const Damage& d : cases) {
    auto b = good;
    // Each case starts from a fresh copy of good, so every refusal comes from one field alone.
    put32(b, d.at, d.value);
    EXPECT_FALSE(nx::read_port_data(b).has_value()) << d.what;
  }
}

TEST(PortConfig, TheGetConfigInfoRequestIs132BytesWithVersionOne) {
  const CONFIG_INFO_DATA_1 request = nx::make_config_info_request();
  std::vector<std::uint8_t> b(sizeof request);
  std::memcpy(b.data(), &request, sizeof request);
  ASSERT_EQ(b.size(), 132u);
  EXPECT_EQ(b[128], 1);
  // The check needs both the 132-byte length and the version byte at 128 equal to 1.
  EXPECT_TRUE(nx::is_config_info_request(b));
  b[128] = 2;
  EXPECT_FALSE(nx::is_config_info_request(b));
  EXPECT_FALSE(nx::is_config_info_request(std::span(b).first(131)));
}

}  // namespace
