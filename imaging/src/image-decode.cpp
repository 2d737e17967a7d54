// Image file dispatch (by signature: TIFF, PNG, JPEG, netpbm, else stb_image for BMP and GIF) and
// the row sink every decoder fills, which reduces an image to the size it is printed at while it
// is read.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image-private.h"

namespace nx::imagefile {
namespace detail {

// An empty string means the size is accepted. held_whole selects the limits for files that must be
// decoded whole instead of streamed row by row. Zero in either side is always refused.
std::string size_refusal(std::uint64_t width, std::uint64_t height, bool held_whole) {
  if (width == 0 || height == 0) return "the image has no pixels";
  const std::uint64_t side = held_whole ? kImageMaxSide : kImageMaxStreamedSide;
  const std::uint64_t all = held_whole ? kImageMaxPixels : kImageMaxStreamedPixels;
  if (width <= side && height <= side && width * height <= all) return {};
  std::string why = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels, more than this host accepts (" + std::to_string(side) + " per side, " +
                    std::to_string(all) + " in all";
  if (held_whole) why += " for a file that must be decoded whole";
  return why + "): scale it down first";
}

// This must run before row(), because it resets the row count. Each side of the output is the
// source side, capped by the maximum when that maximum is above 0, and the two sides are capped
// independently. For example, 4000 x 3000 with maxima 1000 and 0 gives 1000 x 3000.
bool RowSink::begin(std::uint64_t width, std::uint64_t height, RowForm form, bool held_whole,
                    std::string* error) {
  if (std::string why = size_refusal(width, height, held_whole); !why.empty()) {
    *error = std::move(why);
    return false;
  }
  width_ = static_cast<std::uint32_t>(width);
  height_ = static_cast<std::uint32_t>(height);
  form_ = form;
  rows_in_ = 0;
  const std::uint32_t out_w =
      max_width_ > 0 ? std::min(width_, static_cast<std::uint32_t>(max_width_)) : width_;
  const std::uint32_t out_h =
      max_height_ > 0 ? std::min(height_, static_cast<std::uint32_t>(max_height_)) : height_;
  // The output is checked against the limit for whole images even after the source passed the
  // streamed limits.
  if (std::uint64_t{out_w} * out_h > kImageMaxPixels) {
    *error = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels; at the size it is printed it needs " + std::to_string(out_w) + " x " +
             std::to_string(out_h) + ", more than this host holds (" + std::to_string(kImageMaxPixels) +
             " pixels): fit it to the page or scale it down first";
    return false;
  }
  reduced_ = out_w != width_ || out_h != height_;
  // A reduced bilevel image becomes gray: its mixed pixels are the edges the halftone keeps.
  const int bpp = form == RowForm::bgr ? 24 : form == RowForm::gray || reduced_ ? 8 : 1;
  out_->width = static_cast<int>(out_w);
  out_->height = static_cast<int>(out_h);
  out_->bpp = bpp;
  out_->stride = (static_cast<std::size_t>(out_w) * static_cast<std::size_t>(bpp) + 7) / 8;
  // The 0xFF fill makes any row that is never delivered come out white.
  out_->pixels.assign(out_->stride * out_h, 0xFF);
  if (!reduced_) return true;
  channels_ = form == RowForm::bgr ? 3 : 1;
  column_bin_.resize(width_);
  bin_width_.assign(out_w, 0);
  // Source column x goes to output column x * out_w / width_. For example, with width 10 and out_w
  // 4, columns 0-2, 3-4, 5-7 and 8-9 give bin widths 3, 2, 3 and 2.
  for (std::uint32_t x = 0; x < width_; ++x) {
    column_bin_[x] = static_cast<std::uint32_t>(std::uint64_t{x} * out_w / width_);
    ++bin_width_[column_bin_[x]];
  }
  sums_.assign(std::size_t{out_w} * channels_, 0);
  if (form == RowForm::bilevel) expanded_.resize(width_);
  out_row_ = 0;
  rows_in_bin_ = 0;
  return true;
}

bool RowSink::covers(std::uint64_t width, std::uint64_t height, std::uint64_t full_width,
                     std::uint64_t full_height) const {
  const std::uint64_t want_w = max_width_ > 0 ? std::min<std::uint64_t>(full_width, max_width_) : full_width;
  const std::uint64_t want_h =
      max_height_ > 0 ? std::min<std::uint64_t>(full_height, max_height_) : full_height;
  return width >= want_w && height >= want_h;
}

// Rows beyond the height are dropped. When the image is not reduced, each row is copied as stride
// bytes already in output form, so data must hold at least that many.
void RowSink::row(const std::uint8_t* data) {
  if (rows_in_ >= height_) return;
  if (!reduced_) {
    std::uint8_t* dest = out_->pixels.data() + std::size_t{rows_in_} * out_->stride;
    std::memcpy(dest, data, out_->stride);
    // The padding bits at the right end of a bilevel row read as white, whatever the file holds.
    if (form_ == RowForm::bilevel && width_ % 8 != 0)
      dest[out_->stride - 1] |= static_cast<std::uint8_t>(0xFFu >> (width_ % 8));
    ++rows_in_;
    return;
  }
  if (form_ == RowForm::bilevel) {
    for (std::uint32_t x = 0; x < width_; ++x)
      expanded_[x] = ((data[x / 8] >> (7 - x % 8)) & 1) != 0 ? 255 : 0;
    data = expanded_.data();
  }
  // Rows arrive in order, so the bin index only grows. A change of bin flushes the sums of the
  // previous output row before new sums are added.
  const auto bin = static_cast<std::uint32_t>(std::uint64_t{rows_in_} *
                                              static_cast<std::uint32_t>(out_->height) / height_);
  if (bin != out_row_) {
    flush();
    out_row_ = bin;
  }
  if (channels_ == 1) {
    for (std::uint32_t x = 0; x < width_; ++x) sums_[column_bin_[x]] += data[x];
  } else {
    for (std::uint32_t x = 0; x < width_; ++x) {
      std::uint64_t* s = &sums_[std::size_t{column_bin_[x]} * 3];
      s[0] += data[3 * std::size_t{x}];
      s[1] += data[3 * std::size_t{x} + 1];
      s[2] += data[3 * std::size_t{x} + 2];
    }
  }
  ++rows_in_bin_;
  // The last source row flushes the final bin, because no later row will trigger it.
  if (++rows_in_ == height_) flush();
}

// Each output value is the channel sum divided by the bin width times the rows in the bin, rounded
// half up. For example, 255 + 255 + 0 over 3 pixels of 1 row gives (510 + 1) / 3 = 170. The sums
// are reset for the next row.
void RowSink::flush() {
  if (rows_in_bin_ == 0) return;
  std::uint8_t* dest = out_->pixels.data() + std::size_t{out_row_} * out_->stride;
  for (std::size_t j = 0; j < bin_width_.size(); ++j) {
    const std::uint64_t n = std::uint64_t{bin_width_[j]} * rows_in_bin_;
    for (unsigned c = 0; c < channels_; ++c) {
      std::uint64_t& s = sums_[j * channels_ + c];
      dest[j * channels_ + c] = static_cast<std::uint8_t>((s + n / 2) / n);
      s = 0;
    }
  }
  rows_in_bin_ = 0;
}

// One channel is copied as it is. With two channels, each value is passed to over_white with its
// alpha. With three or more, the order is reversed so in[0] lands in out[2], and a 3-channel pixel
// uses an alpha of 255.
void flatten_row(const std::uint8_t* in, unsigned channels, std::uint32_t width, std::uint8_t* out) {
  switch (channels) {
    case 1:
      std::memcpy(out, in, width);
      break;
    case 2:
      for (std::uint32_t x = 0; x < width; ++x, in += 2) out[x] = over_white(in[0], in[1]);
      break;
    default:
      for (std::uint32_t x = 0; x < width; ++x, in += channels, out += 3) {
        const std::uint32_t a = channels == 4 ? in[3] : 255;
        out[0] = over_white(in[2], a);
        out[1] = over_white(in[1], a);
        out[2] = over_white(in[0], a);
      }
      break;
  }
}

}  // namespace detail

using namespace detail;

// Only TIFF is asked for a count; any other input counts as one page, even if it is not an image.
int image_page_count(std::span<const std::uint8_t> file, std::string* error) {
  if (is_tiff(file)) return tiff_page_count(file, error);
  return 1;
}

// TIFF is tested before the page check, so only TIFF may ask for a page other than 0. The stb
// probe takes whatever no signature matched.
bool probe_image(std::span<const std::uint8_t> file, int page, ImageInfo* out, std::string* error) {
  *out = ImageInfo{};
  if (is_tiff(file)) return probe_tiff(file, page, out, error);
  if (page != 0) {
    *error = "only TIFF files have more than one page";
    return false;
  }
  if (is_png(file)) return probe_png(file, out, error);
  if (is_jpeg(file)) return probe_jpeg(file, out, error);
  if (is_netpbm(file)) return probe_netpbm(file, out, error);
  return probe_stb(file, out, error);
}

// Negative maxima become 0, which begin() treats as no limit.
bool decode_image(std::span<const std::uint8_t> file, int page, int max_width, int max_height,
                  LoadedImage* out, std::string* error) {
  *out = LoadedImage{};
  RowSink sink(out, std::max(0, max_width), std::max(0, max_height));
  bool ok = false;
  if (is_tiff(file)) {
    ok = decode_tiff(file, page, sink, &out->dpi_x, &out->dpi_y, error);
  } else if (page != 0) {
    *error = "only TIFF files have more than one page";
  } else if (is_png(file)) {
    ok = decode_png(file, sink, error);
    if (ok) png_density(file, &out->dpi_x, &out->dpi_y);
  } else if (is_jpeg(file)) {
    ok = decode_jpeg(file, sink, error);
    if (ok) jpeg_density(file, &out->dpi_x, &out->dpi_y);
  } else if (is_netpbm(file)) {
    ok = decode_netpbm(file, sink, error);
  } else {
    ok = decode_stb(file, sink, error);
  }
  // A decoder that reports success but delivered fewer rows than its header promised is refused
  // here as well.
  if (ok && !sink.complete()) {
    *error = "the image's header and its pixels disagree";
    ok = false;
  }
  // On failure the output is reset, so no partial image is left in it.
  if (!ok) *out = LoadedImage{};
  return ok;
}

bool read_file_bytes(const std::string& path, std::vector<std::uint8_t>* out, std::string* error) {
  // The file is closed by fclose on every return path.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  out->clear();
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    // The size is checked before each append, so the buffer never grows past the limit. On an
    // error the buffer may hold a partial file.
    if (out->size() + n > kImageMaxFileBytes) {
      *error = path + " is larger than " + std::to_string(kImageMaxFileBytes >> 20) + " MB";
      return false;
    }
    out->insert(out->end(), buf, buf + n);
  }
  if (std::ferror(f.get())) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace nx::imagefile
