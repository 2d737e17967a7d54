// The JBIG wrapper and the framing steps around it.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "nx/prnt-pagedata.h"

namespace {

// Gathers every chunk the encoder hands to its sink into one vector. The count the encoder returns
// must equal the bytes gathered.
std::vector<BYTE> encode(const std::vector<BYTE>& page, ULONG width, ULONG height, int order, int options) {
  std::vector<BYTE> out;
  const std::size_t n =
      nx::jbig_encode_page(page.data(), width, height, order, options, [&](std::span<const std::byte> c) {
        const auto* p = reinterpret_cast<const BYTE*>(c.data());
        out.insert(out.end(), p, p + c.size());
      });
  EXPECT_EQ(n, out.size());
  return out;
}

// Reads most significant byte first; the header's width, height and stripe fields are stored that
// way.
std::uint32_t be32(const std::vector<BYTE>& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
         b[at + 3];
}

// A page with some structure: diagonal strokes and a solid block.
std::vector<BYTE> sample_page(ULONG width, ULONG height) {
  // Rows are padded to whole bytes: a width of 203 gives 26 bytes a row.
  const std::size_t line = (width + 7) / 8;
  std::vector<BYTE> page(line * height, 0);
  for (ULONG y = 0; y < height; ++y) {
    for (ULONG x = 0; x < width; ++x) {
      const bool black =
          (x + y) % 17 < 3 || (x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2);
      // Pixel 0 of each byte is its most significant bit, so x = 9 sets 0x40 in byte 1 of the row.
      if (black) page[y * line + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  return page;
}

TEST(JbigEncode, WritesOneLayerOneStripeHeader) {
  const ULONG w = 203, h = 97;
  const std::vector<BYTE> bie =
      encode(sample_page(w, h), w, h, nx::kJbigDefaultOrder, nx::kJbigDefaultOptions);
  ASSERT_GT(bie.size(), nx::kJbigHeaderSize);
  EXPECT_EQ(bie[0], 0);  // lowest layer
  EXPECT_EQ(bie[1], 0);  // highest layer: no resolution reduction
  EXPECT_EQ(bie[2], 1);  // one plane
  EXPECT_EQ(be32(bie, 4), w);
  EXPECT_EQ(be32(bie, 8), h);
  // A stripe height equal to the page height means one stripe holds the whole page.
  EXPECT_EQ(be32(bie, 12), h);  // the whole page is one stripe
  EXPECT_EQ(bie[16], 0);        // no adaptive-template moves
  EXPECT_EQ(bie[17], 0);
  EXPECT_EQ(bie[18], 0);  // order
  EXPECT_EQ(bie[19], 8);  // typical prediction
}

TEST(JbigEncode, TwoLineTemplateOptionAndOrderRange) {
  const ULONG w = 64, h = 16;
  const auto page = sample_page(w, h);
  // With the two-line template option, the options byte at 19 reads 64 instead of 8.
  EXPECT_EQ(encode(page, w, h, 0, nx::kJbigTwoLineTemplateOptions)[19], 64);
  // An order outside 0..15 leaves the library's own choice.
  EXPECT_NE(encode(page, w, h, 16, 8)[18], 16);
}

// Frees the decoder's internal buffers first, then the state struct itself, which the test
// allocated with new.
struct DecFree {
  void operator()(jbg_dec_state* s) const {
    jbg_dec_free(s);
    delete s;
  }
};

TEST(JbigEncode, LibjbigDecodesItBitExact) {
  // The sizes cover a 1 x 1 page, a width that is not a multiple of 8 and a 4960-pixel row of 620
  // bytes.
  for (const auto& [w, h] : {std::pair<ULONG, ULONG>{203, 97}, {4960, 40}, {1, 1}, {8, 300}}) {
    const auto page = sample_page(w, h);
    auto bie = encode(page, w, h, 0, 8);
    std::unique_ptr<jbg_dec_state, DecFree> dec(new jbg_dec_state);
    jbg_dec_init(dec.get());
    std::size_t used = 0;
    ASSERT_EQ(jbg_dec_in(dec.get(), bie.data(), bie.size(), &used), JBG_EOK) << w << "x" << h;
    // All of the output must be consumed: no bytes trail the image data.
    EXPECT_EQ(used, bie.size());
    ASSERT_EQ(jbg_dec_getsize(dec.get()), page.size());
    const BYTE* img = jbg_dec_getimage(dec.get(), 0);
    // Decoding with libjbig must give back the original bitmap bit for bit.
    EXPECT_TRUE(std::equal(page.begin(), page.end(), img)) << w << "x" << h;
  }
}

// A null page, zero width or height, an empty sink and a sink that throws each make the encoder
// return 0. The throwing sink's exception does not escape the call.
TEST(JbigEncode, RefusesUnusableArgumentsAndFailingSink) {
  const std::vector<BYTE> page(8, 0xFF);
  nx::ByteSink sink = [](std::span<const std::byte>) {};
  EXPECT_EQ(nx::jbig_encode_page(nullptr, 8, 8, 0, 8, sink), 0u);
  EXPECT_EQ(nx::jbig_encode_page(page.data(), 0, 8, 0, 8, sink), 0u);
  EXPECT_EQ(nx::jbig_encode_page(page.data(), 8, 0, 0, 8, sink), 0u);
  EXPECT_EQ(nx::jbig_encode_page(page.data(), 8, 8, 0, 8, nx::ByteSink{}), 0u);
  nx::ByteSink failing = [](std::span<const std::byte>) { throw std::runtime_error("full"); };
  EXPECT_EQ(nx::jbig_encode_page(page.data(), 8, 8, 0, 8, failing), 0u);
}

TEST(JbigFraming, HeaderRemovalAndChecksumGiveModeSizes) {
  // A 120-byte entity: mode 1 sends 100 bytes, mode 3 those 100 and a 4-byte checksum.
  std::vector<BYTE> entity(120);
  std::iota(entity.begin(), entity.end(), BYTE{0});
  std::vector<BYTE> data = entity;
  // The first 20 bytes are removed and the rest moved to the front: 120 becomes 100, and data[0]
  // now holds the old byte 20.
  const std::size_t mode1 = nx::drop_jbig_header(data.data(), data.size());
  EXPECT_EQ(mode1, 100u);
  EXPECT_EQ(data[0], 20);
  EXPECT_EQ(data[99], 119);
  data.resize(mode1 + 4);
  // The checksum is stored least significant byte first: 0x78 lands at data[100] and 0x12 at
  // data[103].
  nx::put_checksum(data.data() + mode1, 0x12345678);
  EXPECT_EQ(data.size(), 104u);
  EXPECT_EQ(data[100], 0x78);
  EXPECT_EQ(data[103], 0x12);
  EXPECT_EQ(nx::get_checksum(data.data() + mode1), 0x12345678u);
  BYTE tiny[20] = {};
  // A buffer of exactly 20 bytes holds no data after the header, so the result is 0.
  EXPECT_EQ(nx::drop_jbig_header(tiny, 20), 0u);
}

}  // namespace
