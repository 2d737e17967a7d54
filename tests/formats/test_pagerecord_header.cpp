// The page record header: golden bytes built from helpers shaped like the format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nx/pagerecord-header.h"

namespace {

using Bytes = std::vector<BYTE>;

// Tests write_page_record_header against bytes built field by field in wire order: the escape-E
// reset, the "GDI" tag with a zero byte, five 32-bit little-endian numbers and eight single bytes.
// same_bytes names the field holding the first differing offset by searching kPageHeaderFields.
// read_page_record_header must give back what was written, and must name a broken fixed field in
// its error text.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes le32(DWORD v) {
  // Low byte first; each BYTE() cast keeps only the lowest 8 bits of the shifted value.
  return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
}

// One helper per field, in wire order.
Bytes reset() {
  return {0x1B, 'E'};
}
Bytes gdi_tag() {
  return {'G', 'D', 'I', 0x00};
}
Bytes width(DWORD v) {
  return le32(v);
}
Bytes height(DWORD v) {
  return le32(v);
}
Bytes raw_size(DWORD v) {
  return le32(v);
}
Bytes data_size(DWORD v) {
  return le32(v);
}
Bytes black_dots(DWORD v) {
  return le32(v);
}
Bytes paper_code(BYTE v) {
  return {v};
}
Bytes media_code(BYTE v) {
  return {v};
}
Bytes tray_code(BYTE v) {
  return {v};
}
Bytes collate_type(BYTE v) {
  return {v};
}
Bytes bits_per_sample(BYTE v) {
  return {v};
}
Bytes colour_mode(BYTE v) {
  return {v};
}
Bytes mono_type(BYTE v) {
  return {v};
}
Bytes compress_mode(BYTE v) {
  return {v};
}

Bytes written(const nx::PageRecordHeader& h) {
  std::array<std::byte, nx::kPageHeaderSize> out{};
  nx::write_page_record_header(h, out);
  Bytes b(out.size());
  // The writer fills std::byte, so each byte is converted for comparison with the expected BYTE
  // vector.
  for (std::size_t i = 0; i < out.size(); ++i) b[i] = static_cast<BYTE>(out[i]);
  return b;
}

// Equal bytes, or a failure naming the first differing offset and the field that holds it.
::testing::AssertionResult same_bytes(const Bytes& actual, const Bytes& expected) {
  // Sizes are compared first so the loop below never reads past either vector.
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << "size " << actual.size() << ", expected " << expected.size();
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      std::string field;
      // Scans every field; if none covers the offset, the name stays empty.
      for (const auto& f : nx::kPageHeaderFields) {
        if (i >= f.offset && i < std::size_t(f.offset) + f.size) field = std::string(f.name);
      }
      return ::testing::AssertionFailure()
             << "first difference at offset " << i << " (" << field << "): 0x" << std::hex << int(actual[i])
             << ", expected 0x" << int(expected[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(PageRecordHeader, GoldenBytesOfAnA4Page) {
  nx::PageRecordHeader h;
  h.width = 4960;
  h.height = 7016;
  // 620 is 4960 pixels at one bit each divided by 8, times 7016 rows.
  h.rawSize = 620 * 7016;  // 4 349 920
  h.dataSize = 123457;
  h.blackDots = 0x01020304;
  h.paperCode = 0x25;
  h.mediaCode = 3;
  h.trayCode = 250;
  h.collateType = 51;
  h.bitsPerSample = 1;
  h.colourMode = 1;
  h.monoType = 7;
  h.compressMode = 3;
  const Bytes expected = reset() + gdi_tag() + width(4960) + height(7016) + raw_size(4349920) +
                         data_size(123457) + black_dots(0x01020304) + paper_code(0x25) + media_code(3) +
                         tray_code(250) + collate_type(51) + bits_per_sample(1) + colour_mode(1) +
                         mono_type(7) + compress_mode(3);
  // Checks the expected bytes' own length first, so a wrong helper shows up here and not as a
  // field difference.
  ASSERT_EQ(expected.size(), nx::kPageHeaderSize);
  EXPECT_TRUE(same_bytes(written(h), expected));
}

TEST(PageRecordHeader, TwoBitPageKeepsItsPixelWidth) {
  nx::PageRecordHeader h;
  h.width = 4960;
  h.height = 7016;
  // 8699840 is 1240 bytes per row times 7016, i.e. 4960 pixels at 2 bits; the width field must
  // still hold pixels, not bytes.
  h.rawSize = 8699840;
  h.bitsPerSample = 2;
  // The unset fields show that a default header writes 0 for most of them but 1 for colour mode
  // and compress mode.
  const Bytes expected = reset() + gdi_tag() + width(4960) + height(7016) + raw_size(8699840) + data_size(0) +
                         black_dots(0) + paper_code(0) + media_code(0) + tray_code(0) + collate_type(0) +
                         bits_per_sample(2) + colour_mode(1) + mono_type(0) + compress_mode(1);
  EXPECT_TRUE(same_bytes(written(h), expected));
}

TEST(PageRecordHeader, ReaderGivesBackWhatTheWriterWrote) {
  nx::PageRecordHeader h;
  // A different byte in every position of every number, so a swapped, shortened or misordered
  // field fails the comparison.
  h.width = 0x11223344;
  h.height = 0x55667788;
  h.rawSize = 0x99AABBCC;
  h.dataSize = 0xDDEEFF00;
  h.blackDots = 0xFEDCBA98;
  h.paperCode = 1;
  h.mediaCode = 2;
  h.trayCode = 3;
  h.collateType = 4;
  h.bitsPerSample = 5;
  h.colourMode = 6;
  h.monoType = 7;
  h.compressMode = 8;
  std::array<std::byte, nx::kPageHeaderSize> bytes{};
  nx::write_page_record_header(h, bytes);
  nx::PageRecordHeader back;
  std::string error;
  ASSERT_TRUE(nx::read_page_record_header(bytes, back, &error)) << error;
  EXPECT_EQ(back, h);
}

TEST(PageRecordHeader, ReaderNamesAWrongFixedField) {
  for (const auto& [offset, name] :
       {std::pair<std::size_t, std::string>{1, "reset"}, {2, "tag"}, {5, "tag"}}) {
    std::array<std::byte, nx::kPageHeaderSize> bytes{};
    nx::write_page_record_header(nx::PageRecordHeader{}, bytes);
    bytes[offset] = std::byte{0x7F};
    nx::PageRecordHeader back;
    std::string error;
    EXPECT_FALSE(nx::read_page_record_header(bytes, back, &error));
    EXPECT_NE(error.find(name + " bytes at offset"), std::string::npos) << error;
  }
}

}  // namespace
