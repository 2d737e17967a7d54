// The netpbm formats stb_image does not read: PBM (P4 raw, P1 plain) and the plain gray and
// colour forms (P2, P3). Bilevel pages are what a monochrome printer is usually given (Ghostscript's
// pbmraw device, pdftoppm -mono, scanners), so PBM stays 1 bpp instead of being widened to gray.
#include <cstdint>
#include <span>
#include <string>

#include "image-private.h"

namespace nx::gdihost::image_detail {
namespace {

bool is_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the numbers of a netpbm header or of a plain body: white space and "#" comments between
// them. At most 8 digits a number, so products of three of them cannot overflow 64 bits.
class PnmScanner {
 public:
  explicit PnmScanner(std::span<const std::uint8_t> file) : file_(file) {}

  bool number(std::uint64_t& out) {
    skip();
    if (pos_ >= file_.size() || file_[pos_] < '0' || file_[pos_] > '9') return false;
    out = 0;
    int digits = 0;
    while (pos_ < file_.size() && file_[pos_] >= '0' && file_[pos_] <= '9') {
      out = out * 10 + static_cast<std::uint64_t>(file_[pos_++] - '0');
      if (++digits > 8) return false;
    }
    return true;
  }
  // Plain PBM samples may be written without blanks between them ("0101").
  bool bit(bool& black) {
    skip();
    if (pos_ >= file_.size() || (file_[pos_] != '0' && file_[pos_] != '1')) return false;
    black = file_[pos_++] == '1';
    return true;
  }
  // After the header of a raw file: exactly one white-space byte, then the samples.
  bool raw_start(std::size_t& offset) {
    if (pos_ >= file_.size() || !is_space(file_[pos_])) return false;
    offset = pos_ + 1;
    return true;
  }

 private:
  void skip() {
    while (pos_ < file_.size()) {
      if (file_[pos_] == '#') {
        while (pos_ < file_.size() && file_[pos_] != '\n' && file_[pos_] != '\r') ++pos_;
      } else if (is_space(file_[pos_])) {
        ++pos_;
      } else {
        break;
      }
    }
  }

  std::span<const std::uint8_t> file_;
  std::size_t pos_ = 2;  // after the magic number
};

bool fail(std::string* error, const char* message) {
  *error = message;
  return false;
}

// PBM: 1 = black in the file, 1 = white in the engine's bitmaps.
bool decode_pbm(std::span<const std::uint8_t> file, bool raw, LoadedImage* out, std::string* error) {
  PnmScanner scan(file);
  std::uint64_t width = 0, height = 0;
  if (!scan.number(width) || !scan.number(height)) return fail(error, "the PBM header is damaged");
  if (!prepare(out, width, height, 1, error)) return false;
  const std::size_t row_bytes = out->stride;
  if (raw) {
    std::size_t offset = 0;
    if (!scan.raw_start(offset)) return fail(error, "the PBM header is damaged");
    if (file.size() - offset < row_bytes * static_cast<std::size_t>(height))
      return fail(error, "the PBM file is shorter than its pixels (cut off?)");
    for (std::size_t i = 0; i < out->pixels.size(); ++i)
      out->pixels[i] = static_cast<std::uint8_t>(~file[offset + i]);
  } else {
    for (std::uint64_t y = 0; y < height; ++y) {
      std::uint8_t* row = out->pixels.data() + y * row_bytes;
      for (std::uint64_t x = 0; x < width; ++x) {
        bool black = false;
        if (!scan.bit(black))
          return fail(error, "the plain PBM file is shorter than its pixels or holds other than 0 and 1");
        if (black) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] & ~(0x80u >> (x % 8)));
      }
    }
  }
  // The padding bits of each row stay white, whatever the file holds there.
  if (const unsigned tail = static_cast<unsigned>(width % 8); tail != 0) {
    const auto pad = static_cast<std::uint8_t>(0xFFu >> tail);
    for (std::uint64_t y = 0; y < height; ++y) out->pixels[y * row_bytes + row_bytes - 1] |= pad;
  }
  return true;
}

// Plain PGM (P2) and PPM (P3), samples scaled from 0..maxval to 0..255.
bool decode_plain_gray_or_colour(std::span<const std::uint8_t> file, bool colour, LoadedImage* out,
                                 std::string* error) {
  PnmScanner scan(file);
  std::uint64_t width = 0, height = 0, maxval = 0;
  if (!scan.number(width) || !scan.number(height) || !scan.number(maxval) || maxval == 0 || maxval > 65535)
    return fail(error, "the PGM/PPM header is damaged");
  if (!prepare(out, width, height, colour ? 24 : 8, error)) return false;
  const unsigned channels = colour ? 3 : 1;
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint8_t* row = out->pixels.data() + y * out->stride;
    for (std::uint64_t x = 0; x < width; ++x) {
      std::uint64_t v[3] = {0, 0, 0};
      for (unsigned c = 0; c < channels; ++c) {
        if (!scan.number(v[c]) || v[c] > maxval)
          return fail(error,
                      "the plain PGM/PPM file is shorter than its pixels or a sample exceeds its maximum");
        v[c] = (v[c] * 255 + maxval / 2) / maxval;
      }
      if (colour) {  // the engine's 24 bpp order is B, G, R
        row[3 * x + 0] = static_cast<std::uint8_t>(v[2]);
        row[3 * x + 1] = static_cast<std::uint8_t>(v[1]);
        row[3 * x + 2] = static_cast<std::uint8_t>(v[0]);
      } else {
        row[x] = static_cast<std::uint8_t>(v[0]);
      }
    }
  }
  return true;
}

}  // namespace

bool is_netpbm_not_stb(std::span<const std::uint8_t> file) {
  return file.size() >= 2 && file[0] == 'P' &&
         (file[1] == '1' || file[1] == '2' || file[1] == '3' || file[1] == '4');
}

bool decode_netpbm(std::span<const std::uint8_t> file, LoadedImage* out, std::string* error) {
  switch (file[1]) {
    case '1':
      return decode_pbm(file, false, out, error);
    case '4':
      return decode_pbm(file, true, out, error);
    case '2':
      return decode_plain_gray_or_colour(file, false, out, error);
    default:
      return decode_plain_gray_or_colour(file, true, out, error);
  }
}

}  // namespace nx::gdihost::image_detail
