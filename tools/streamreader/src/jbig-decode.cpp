// JBIG decoding of page data with libjbig's decoder, bounded to the size the page header announces.
#include <memory>

extern "C" {
#include <jbig.h>
}

#include "streamreader-private.h"

namespace {

std::uint32_t get_be32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void put_be32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (24 - 8 * i));
}

struct DecoderFree {
  void operator()(jbg_dec_state* s) const {
    jbg_dec_free(s);
    delete s;
  }
};

}  // namespace

nx::reader::JbigHeader nx::reader::parse_jbig_header(std::span<const BYTE, 20> b) {
  JbigHeader h;
  h.dl = b[0];
  h.d = b[1];
  h.planes = b[2];
  h.width = get_be32(&b[4]);
  h.height = get_be32(&b[8]);
  h.l0 = get_be32(&b[12]);
  h.mx = b[16];
  h.my = b[17];
  h.order = b[18];
  h.options = b[19];
  return h;
}

std::vector<BYTE> nx::reader::make_jbig_header(std::uint32_t width, std::uint32_t height, int order,
                                               int options) {
  std::vector<BYTE> b(20, 0);
  b[2] = 1;  // one plane; DL = D = 0: one resolution layer
  put_be32(&b[4], width);
  put_be32(&b[8], height);
  put_be32(&b[12], height);  // the whole page is one stripe
  b[16] = 0;                 // no adaptive-template moves
  b[17] = 0;
  b[18] = static_cast<BYTE>(order);
  b[19] = static_cast<BYTE>(options);
  return b;
}

bool nx::reader::jbig_decode(std::span<const BYTE> bie, std::uint32_t width, std::uint32_t height,
                             std::vector<BYTE>& out, std::size_t& consumed, std::string& error) {
  consumed = 0;
  std::unique_ptr<jbg_dec_state, DecoderFree> dec(new jbg_dec_state);
  jbg_dec_init(dec.get());
  // The decoder allocates the image from the sizes in the data; bound them by what the page header
  // announced so damaged data cannot ask for more memory than the page needs.
  jbg_dec_maxsize(dec.get(), width, height);
  // libjbig's decoder takes a non-const pointer but only reads the input.
  auto* data = const_cast<unsigned char*>(bie.data());
  std::size_t left = bie.size();
  int rc = JBG_EAGAIN;
  while (left > 0) {
    std::size_t used = 0;
    rc = jbg_dec_in(dec.get(), data + consumed, left, &used);
    consumed += used;
    left -= used;
    if (rc == JBG_EOK) break;
    if (rc == JBG_EOK_INTR) continue;
    if (rc != JBG_EAGAIN) {
      error = std::string("the JBIG data is damaged (") + jbg_strerror(rc) + ")";
      return false;
    }
    if (used == 0) break;
  }
  if (rc != JBG_EOK) {
    error = "the JBIG data ends before the image is complete (" + std::to_string(bie.size()) + " bytes)";
    return false;
  }
  if (jbg_dec_getwidth(dec.get()) != width || jbg_dec_getheight(dec.get()) != height ||
      jbg_dec_getplanes(dec.get()) != 1) {
    error = "the JBIG image is " + std::to_string(jbg_dec_getwidth(dec.get())) + " x " +
            std::to_string(jbg_dec_getheight(dec.get())) + " with " +
            std::to_string(jbg_dec_getplanes(dec.get())) + " planes, the page header announces " +
            std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  const unsigned char* image = jbg_dec_getimage(dec.get(), 0);
  const std::size_t size = jbg_dec_getsize(dec.get());
  const std::size_t expected = static_cast<std::size_t>((width + 7) / 8) * height;
  if (image == nullptr || size != expected) {
    error =
        "the decoded JBIG image has " + std::to_string(size) + " bytes, expected " + std::to_string(expected);
    return false;
  }
  out.assign(image, image + size);
  return true;
}
