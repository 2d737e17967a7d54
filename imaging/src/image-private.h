// Shared between the image decoders of the engine host (private).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nx/image-file.h"

namespace nx::imagefile::detail {

// Resolution stated in a PNG pHYs chunk or a JPEG JFIF header; false when there is none.
bool png_density(std::span<const std::uint8_t> file, double* dpi_x, double* dpi_y);
bool jpeg_density(std::span<const std::uint8_t> file, double* dpi_x, double* dpi_y);
// False when a JPEG Huffman table holds more than 256 codes or runs past its segment, or a marker
// segment runs past the end of the file. Anything that is not a JPEG passes.
bool jpeg_tables_valid(std::span<const std::uint8_t> file);

// The form of the rows a decoder hands over.
enum class RowForm : std::uint8_t {
  bilevel,  // 1 bpp, bit 1 = white, most significant bit leftmost
  gray,     // 8 bits, 255 = white
  bgr,      // 8 bits each: B, G, R
};

// Where the decoders put their rows, top row first: the sink checks the size against the limits
// and reduces the rows to the requested size as they arrive. Each source pixel falls into exactly
// one output pixel (column x into x * out_width / width, rows likewise) and an output pixel is
// the rounded mean of its pixels: a box filter that needs one row of sums, whatever the source.
// At the image's own size rows are copied unchanged, so such images stay exact.
class RowSink {
 public:
  // max_width, max_height: 0 = the source's own size.
  RowSink(LoadedImage* out, int max_width, int max_height)
      : out_(out), max_width_(max_width), max_height_(max_height) {}

  // Takes the source's size; `held_whole` when the decoder keeps the whole source in memory (the
  // tighter limits apply). Sets up the output (white). False with a message for people.
  bool begin(std::uint64_t width, std::uint64_t height, RowForm form, bool held_whole, std::string* error);
  // Whether a source of `width` x `height`, scaled down from one of `full_width` x `full_height`,
  // still holds every output pixel the request asks for (a decoder that can scale while it decodes
  // goes no smaller).
  bool covers(std::uint64_t width, std::uint64_t height, std::uint64_t full_width,
              std::uint64_t full_height) const;
  // The next source row in the form given to begin(); rows past the last one are ignored.
  void row(const std::uint8_t* data);
  // True once every source row has arrived.
  bool complete() const { return rows_in_ == height_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  RowForm form() const { return form_; }

 private:
  void flush();

  LoadedImage* out_;
  int max_width_, max_height_;  // requested bound; 0 = none
  // the source
  std::uint32_t width_ = 0, height_ = 0;  // pixels
  RowForm form_ = RowForm::gray;
  std::uint32_t rows_in_ = 0;  // source rows received
  // the reduction (empty when the image keeps its size)
  bool reduced_ = false;
  unsigned channels_ = 1;                  // 1 gray, 3 B, G, R
  std::vector<std::uint32_t> column_bin_;  // [width_]: output column of each source column
  std::vector<std::uint32_t> bin_width_;   // [out width]: source columns in each output column
  std::vector<std::uint64_t> sums_;        // [out width * channels_]: of the output row being filled
  std::vector<std::uint8_t> expanded_;     // [width_]: a bilevel row as gray
  std::uint32_t out_row_ = 0;              // output row being filled
  std::uint32_t rows_in_bin_ = 0;          // source rows summed into it
};

// Each decoder checks its own signature first: false from is_* means "not this format".
bool is_png(std::span<const std::uint8_t> file);
bool probe_png(std::span<const std::uint8_t> file, ImageInfo* out, std::string* error);
bool decode_png(std::span<const std::uint8_t> file, RowSink& sink, std::string* error);

bool is_jpeg(std::span<const std::uint8_t> file);
bool probe_jpeg(std::span<const std::uint8_t> file, ImageInfo* out, std::string* error);
bool decode_jpeg(std::span<const std::uint8_t> file, RowSink& sink, std::string* error);

// Every netpbm form (P1 to P6); PBM stays 1 bpp.
bool is_netpbm(std::span<const std::uint8_t> file);
bool probe_netpbm(std::span<const std::uint8_t> file, ImageInfo* out, std::string* error);
bool decode_netpbm(std::span<const std::uint8_t> file, RowSink& sink, std::string* error);

bool is_tiff(std::span<const std::uint8_t> file);
int tiff_page_count(std::span<const std::uint8_t> file, std::string* error);
bool probe_tiff(std::span<const std::uint8_t> file, int page, ImageInfo* out, std::string* error);
bool decode_tiff(std::span<const std::uint8_t> file, int page, RowSink& sink, double* dpi_x, double* dpi_y,
                 std::string* error);

// BMP and GIF through stb_image.
bool probe_stb(std::span<const std::uint8_t> file, ImageInfo* out, std::string* error);
bool decode_stb(std::span<const std::uint8_t> file, RowSink& sink, std::string* error);

// The message for a source beyond the limits; empty when it is within them.
std::string size_refusal(std::uint64_t width, std::uint64_t height, bool held_whole);

// Composites an 8-bit colour value with alpha onto white.
constexpr std::uint8_t over_white(std::uint32_t v, std::uint32_t alpha) {
  return static_cast<std::uint8_t>((v * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Flattens a row of 8-bit samples with `channels` (1 gray, 2 gray + alpha, 3 R, G, B, 4 R, G, B,
// alpha) onto white, into gray (channels 1 and 2) or B, G, R (3 and 4).
void flatten_row(const std::uint8_t* in, unsigned channels, std::uint32_t width, std::uint8_t* out);

}  // namespace nx::imagefile::detail
