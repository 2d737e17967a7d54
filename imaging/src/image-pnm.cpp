// The netpbm formats, row by row: PBM (P4 raw, P1 plain), PGM (P5, P2) and PPM (P6, P3). Bilevel
// pages are what a monochrome printer is usually given (Ghostscript's pbmraw device, pdftoppm
// -mono, scanners), so PBM stays 1 bpp instead of being widened to gray. 16-bit raw samples are
// refused: they are rare and a misread byte order would print a wrong image without a word.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image-private.h"

namespace nx::imagefile::detail {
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

struct PnmHeader {
  char kind = 0;  // '1' to '6'
  std::uint64_t width = 0, height = 0, maxval = 1;
};

bool read_header(PnmScanner& scan, std::span<const std::uint8_t> file, PnmHeader* h, std::string* error) {
  h->kind = static_cast<char>(file[1]);
  const bool bitmap = h->kind == '1' || h->kind == '4';
  const char* damaged = bitmap ? "the PBM header is damaged" : "the PGM/PPM header is damaged";
  if (!scan.number(h->width) || !scan.number(h->height)) return fail(error, damaged);
  if (bitmap) return true;
  if (!scan.number(h->maxval) || h->maxval == 0 || h->maxval > 65535) return fail(error, damaged);
  if (h->maxval > 255 && (h->kind == '5' || h->kind == '6'))
    return fail(error, "16-bit PGM/PPM files are not supported; convert the image to 8 bits per sample");
  return true;
}

// PBM: 1 = black in the file, 1 = white in the engine's bitmaps.
bool decode_pbm(PnmScanner& scan, std::span<const std::uint8_t> file, bool raw, RowSink& sink,
                std::string* error) {
  const std::size_t row_bytes = (std::size_t{sink.width()} + 7) / 8;
  std::vector<std::uint8_t> row(row_bytes);
  if (raw) {
    std::size_t offset = 0;
    if (!scan.raw_start(offset)) return fail(error, "the PBM header is damaged");
    if (file.size() - offset < row_bytes * sink.height())
      return fail(error, "the PBM file is shorter than its pixels (cut off?)");
    for (std::uint32_t y = 0; y < sink.height(); ++y) {
      const std::uint8_t* in = file.data() + offset + y * row_bytes;
      for (std::size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<std::uint8_t>(~in[i]);
      sink.row(row.data());
    }
    return true;
  }
  for (std::uint32_t y = 0; y < sink.height(); ++y) {
    std::fill(row.begin(), row.end(), 0xFF);
    for (std::uint32_t x = 0; x < sink.width(); ++x) {
      bool black = false;
      if (!scan.bit(black))
        return fail(error, "the plain PBM file is shorter than its pixels or holds other than 0 and 1");
      if (black) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] & ~(0x80u >> (x % 8)));
    }
    sink.row(row.data());
  }
  return true;
}

// PGM and PPM, samples scaled from 0..maxval to 0..255 (the identity for the usual 255). The raw
// forms (P5, P6) hold one byte a sample; the plain forms (P2, P3) decimal numbers.
bool decode_gray_or_colour(PnmScanner& scan, std::span<const std::uint8_t> file, const PnmHeader& h,
                           RowSink& sink, std::string* error) {
  const bool colour = h.kind == '3' || h.kind == '6';
  const bool raw = h.kind == '5' || h.kind == '6';
  const unsigned channels = colour ? 3 : 1;
  const std::size_t samples = std::size_t{sink.width()} * channels;
  std::size_t offset = 0;
  if (raw) {
    if (!scan.raw_start(offset)) return fail(error, "the PGM/PPM header is damaged");
    if ((file.size() - offset) / samples < sink.height())
      return fail(error, "the PGM/PPM file is shorter than its pixels (cut off?)");
  }
  std::vector<std::uint8_t> row(samples);
  for (std::uint32_t y = 0; y < sink.height(); ++y) {
    for (std::size_t i = 0; i < samples; ++i) {
      std::uint64_t v = 0;
      if (raw) {
        v = file[offset + y * samples + i];
        if (v > h.maxval) v = h.maxval;
      } else if (!scan.number(v) || v > h.maxval) {
        return fail(error,
                    "the plain PGM/PPM file is shorter than its pixels or a sample exceeds its maximum");
      }
      v = (v * 255 + h.maxval / 2) / h.maxval;
      // The engine's 24 bpp order is B, G, R.
      const std::size_t at = colour ? i - i % 3 + (2 - i % 3) : i;
      row[at] = static_cast<std::uint8_t>(v);
    }
    sink.row(row.data());
  }
  return true;
}

}  // namespace

bool is_netpbm(std::span<const std::uint8_t> file) {
  return file.size() >= 2 && file[0] == 'P' && file[1] >= '1' && file[1] <= '6';
}

bool probe_netpbm(std::span<const std::uint8_t> file, ImageInfo* out, std::string* error) {
  PnmScanner scan(file);
  PnmHeader h;
  if (!read_header(scan, file, &h, error)) return false;
  if (std::string why = size_refusal(h.width, h.height, false); !why.empty()) {
    *error = std::move(why);
    return false;
  }
  // The raw forms' length is known from the header: a cut file is found before any job exists.
  if (h.kind == '4' || h.kind == '5' || h.kind == '6') {
    std::size_t offset = 0;
    if (!scan.raw_start(offset)) return fail(error, "the netpbm header is damaged");
    const std::uint64_t row_bytes =
        h.kind == '4' ? (h.width + 7) / 8 : h.width * (h.kind == '6' ? 3 : 1) * (h.maxval > 255 ? 2 : 1);
    if (row_bytes != 0 && (file.size() - offset) / row_bytes < h.height)
      return fail(error, h.kind == '4' ? "the PBM file is shorter than its pixels (cut off?)"
                                       : "the PGM/PPM file is shorter than its pixels (cut off?)");
  }
  out->width = static_cast<int>(h.width);
  out->height = static_cast<int>(h.height);
  return true;
}

bool decode_netpbm(std::span<const std::uint8_t> file, RowSink& sink, std::string* error) {
  PnmScanner scan(file);
  PnmHeader h;
  if (!read_header(scan, file, &h, error)) return false;
  const bool bitmap = h.kind == '1' || h.kind == '4';
  const RowForm form = bitmap                           ? RowForm::bilevel
                       : h.kind == '3' || h.kind == '6' ? RowForm::bgr
                                                        : RowForm::gray;
  if (!sink.begin(h.width, h.height, form, false, error)) return false;
  if (bitmap) return decode_pbm(scan, file, h.kind == '4', sink, error);
  return decode_gray_or_colour(scan, file, h, sink, error);
}

}  // namespace nx::imagefile::detail
